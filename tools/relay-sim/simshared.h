#pragma once

#include "simoptions.h"

#include <QString>

#include <csignal>

// What the parts of relay-sim share: the stop a signal asks for, and the notes on stderr.
extern volatile std::sig_atomic_t stopRequested;
void note(const SimOptions& o, const QString& text);
