#include "base/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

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

QString cleanAbsolute(const QString& folder)
{
    QString result = QDir::cleanPath(QDir(folder).absolutePath());
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString folderFromArguments(const QStringList& arguments)
{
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
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    if (!arguments.isEmpty() && !arguments.first().isEmpty())
        return QFileInfo(arguments.first()).absolutePath();
    return QDir::currentPath();
}

} // namespace

QString initFromArguments(const QStringList& arguments)
{
    QString folder = folderFromArguments(arguments);
    if (folder.isEmpty())
        folder = qEnvironmentVariable("ORVEK_HOME");
    if (folder.isEmpty())
        folder = executableFolder(arguments);
    folder = cleanAbsolute(folder);
    QDir().mkpath(folder);
    set(folder);
    return folder;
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
    QString folder = qEnvironmentVariable("ORVEK_HOME");
    if (folder.isEmpty())
        folder = executableFolder({});
    folder = cleanAbsolute(folder);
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
