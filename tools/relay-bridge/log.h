#pragma once

#include <string>

// One line on standard output, prefixed with the local date and time; lines of
// different threads never mix.
void logLine(const std::string& text);
