#pragma once

#include <string>

// One line on standard output, prefixed with the local date and time; lines of
// different threads never mix.
void logLine(const std::string& text);

// A connection refused for cause: the first refusal of a cause in a minute is
// logged with its detail, the others of that minute are counted and their
// number told with the next line of that cause, so a flood of refusals writes
// one line a minute per cause.
void logRefusal(const std::string& cause, const std::string& detail);
