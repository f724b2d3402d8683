#pragma once

#include <QString>
#include <QStringList>

// The program folder holds orvekm.ini, PATTERNS/, RESULTS/, TESTS/, the device
// files and orvek.db. It is the folder of the executable unless `--home DIR`
// or ORVEK_HOME names another.
namespace ProgramFolder {

// Resolves the folder from the command line (`--home DIR` or `--home=DIR`), then
// ORVEK_HOME, then the executable's folder, creates it when missing and makes it
// the process-wide program folder. Returns the absolute path.
QString initFromArguments(const QStringList& arguments);

// Sets the process-wide program folder (tests, tools).
void set(const QString& folder);

// The process-wide program folder, absolute, without a trailing slash.
QString path();

// A path inside the program folder.
QString filePath(const QString& relative);

} // namespace ProgramFolder
