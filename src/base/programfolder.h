#pragma once

#include <QString>
#include <QStringList>

// The program folder holds orvekm.ini, PATTERNS/, RESULTS/, TESTS/, the device
// files and orvek.db. `--home DIR` or ORVEK_HOME names it; otherwise the
// executable's folder when it holds an orvekm.ini (a portable installation),
// else the user's data folder ($XDG_DATA_HOME/orvek-psi, by default
// ~/.local/share/orvek-psi), so an installed program keeps its data apart from
// its files.
namespace ProgramFolder {

// Which rule chose the folder.
enum class Origin { CommandLine, Environment, Portable, UserData };

// The folder the rules give for a command line and an executable's folder,
// not yet absolute; *origin says which rule gave it.
QString choose(const QStringList& arguments, const QString& executableFolder, Origin* origin = nullptr);

// Resolves the folder by those rules, creates it when missing and makes it the
// process-wide program folder. Returns the absolute path.
QString initFromArguments(const QStringList& arguments);

// Why the folder of the last initFromArguments is the program folder, for a
// tool to say: "--home", "ORVEK_HOME", "orvekm.ini рядом с программой" or
// "папка данных пользователя".
QString originText();
Origin origin();

// Empty when the program folder exists and is writable; otherwise the message
// that says so, naming the folder.
QString writeProblem();

// Sets the process-wide program folder (tests, tools).
void set(const QString& folder);

// The process-wide program folder, absolute, without a trailing slash.
QString path();

// A path inside the program folder.
QString filePath(const QString& relative);

} // namespace ProgramFolder
