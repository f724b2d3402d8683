#pragma once

#include <QString>

// Where the workstation's own files are: beside the executable in a build tree
// or a portable folder, else where the package installs them (helper
// processes under /usr/lib/orvek-psi, default templates under
// /usr/share/orvek-psi).
namespace InstalledFiles {

// The helper program NAME (orvek-pdf, orvek-workbook-reader, relay-sim):
// beside the executable when it is there, else in the installed helpers'
// folder, else the path beside the executable (so a failed start names it).
QString helperProgram(const QString& name);

// The default report templates copied into a new program folder: PATTERNS/
// beside the executable, else the installed ones; empty when neither exists.
QString defaultPatterns();

} // namespace InstalledFiles
