/*
 * Resolves and holds the process-wide program folder behind one mutex. choose tries the rules in
 * order: command line, ORVEK_HOME, the executable's folder when it holds orvekm.ini, then the user
 * data folder. initFromArguments makes the result absolute, creates it, and stores it with its
 * origin. path returns the stored folder; when nothing was stored, it computes one from an empty
 * command line and keeps it. writeProblem tests the stored folder by creating a temporary file in
 * it.
 */
#include "base/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace ProgramFolder {

namespace {

QMutex& folderMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& folderPath()
{
    static QString folder;
    return folder;
}

Origin& folderOrigin()
{
    static Origin origin = Origin::UserData;
    return origin;
}

QString cleanAbsolute(const QString& folder)
{
    QString result = QDir::cleanPath(QDir(folder).absolutePath());
    // The size > 1 test keeps a root path "/" from being chopped to nothing.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString folderFromArguments(const QStringList& arguments)
{
    // Index 0 is the program name, so the scan starts at 1. The first --home found wins. "--home"
    // as the last argument has no value and is skipped, and "--home=DIR" yields the text after its
    // seven characters.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--home") && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (argument.startsWith(QLatin1String("--home=")))
            return argument.mid(7);
    }
    return {};
}

QString executableFolder(const QStringList& arguments)
{
    // applicationDirPath needs the application object. Before it exists, the folder of argument 0
    // is used, and without one the current directory.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    if (!arguments.isEmpty() && !arguments.first().isEmpty())
        return QFileInfo(arguments.first()).absolutePath();
    return QDir::currentPath();
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvek-psi");
}

} // namespace

QString choose(const QStringList& arguments, const QString& executableFolder, Origin* origin)
{
    Origin chosen = Origin::CommandLine;
    QString folder = folderFromArguments(arguments);
    // Each later rule runs only while folder is still empty, so an empty "--home=" or an empty
    // ORVEK_HOME falls through to the next rule.
    if (folder.isEmpty()) {
        chosen = Origin::Environment;
        folder = qEnvironmentVariable("ORVEK_HOME");
    }
    if (folder.isEmpty() && QFileInfo(QDir(executableFolder).filePath(QStringLiteral("orvekm.ini"))).isFile()) {
        chosen = Origin::Portable;
        folder = executableFolder;
    }
    if (folder.isEmpty()) {
        chosen = Origin::UserData;
        folder = userDataFolder();
    }
    if (origin)
        *origin = chosen;
    return folder;
}

QString initFromArguments(const QStringList& arguments)
{
    Origin origin = Origin::UserData;
    // set takes the mutex itself, so the lock here is taken only afterwards. The folder and its
    // origin are stored in two separate locked steps.
    const QString folder = cleanAbsolute(choose(arguments, executableFolder(arguments), &origin));
    QDir().mkpath(folder);
    set(folder);
    QMutexLocker lock(&folderMutex());
    folderOrigin() = origin;
    return folder;
}

Origin origin()
{
    QMutexLocker lock(&folderMutex());
    return folderOrigin();
}

QString originText()
{
    QMutexLocker lock(&folderMutex());
    switch (folderOrigin()) {
    case Origin::CommandLine:
        return QStringLiteral("--home");
    case Origin::Environment:
        return QStringLiteral("ORVEK_HOME");
    case Origin::Portable:
        return QStringLiteral("orvekm.ini рядом с программой");
    case Origin::UserData:
        break;
    }
    // UserData leaves the switch and ends up here, as does any value outside the enum.
    return QStringLiteral("папка данных пользователя");
}

QString writeProblem()
{
    const QString folder = path();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Не удалось создать папку программы %1").arg(QDir::toNativeSeparators(folder));
    // A file made and removed again tells what the permission bits alone would not (ACLs, read-only mounts).
    QTemporaryFile probe(folder + QStringLiteral("/.orvek-write-check-XXXXXX"));
    // QTemporaryFile removes the probe file again when it goes out of scope.
    if (!probe.open())
        return QStringLiteral("Нет права записи в папку программы %1: база данных, файлы приборов и отчеты "
                              "не могут быть сохранены. Укажите другую папку (--home или ORVEK_HOME).")
            .arg(QDir::toNativeSeparators(folder));
    return {};
}

void set(const QString& folder)
{
    const QString absolute = cleanAbsolute(folder);
    QMutexLocker lock(&folderMutex());
    folderPath() = absolute;
}

QString path()
{
    {
        QMutexLocker lock(&folderMutex());
        if (!folderPath().isEmpty())
            return folderPath();
    }
    // Not initialised: what a start without --home would give.
    const QString folder = cleanAbsolute(choose({}, executableFolder({})));
    QMutexLocker lock(&folderMutex());
    if (folderPath().isEmpty())
        folderPath() = folder;
    return folderPath();
}

QString filePath(const QString& relative)
{
    return path() + QLatin1Char('/') + relative;
}

} // namespace ProgramFolder
