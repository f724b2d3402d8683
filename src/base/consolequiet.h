#pragma once

#include <QStringList>

// The workstation and its helper programs say nothing on the console about
// their own working (Qt's and the browser engine's debug, info and warning
// lines) unless started with --verbose; critical errors are always written.
namespace ConsoleQuiet {

// True when the arguments hold --verbose.
bool verboseAsked(const QStringList& arguments);
bool verboseAsked(int argc, char** argv);

// Installs the message filter; call early in main(), before the browser engine is prepared.
void install(bool verbose);

// What install() was told: the browser engine's own logging follows it.
bool verbose();

} // namespace ConsoleQuiet
