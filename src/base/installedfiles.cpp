/*
 * Finds helper programs and default templates by looking in the executable's folder first and then
 * in the folders fixed at build time by ORVEK_HELPER_DIR and ORVEK_SHARED_DATA_DIR. A build tree
 * or portable copy therefore wins over an installed package.
 */
#include "base/installedfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace InstalledFiles {

namespace {

QString executableFolder()
{
    // applicationDirPath needs an application object, so without one the working directory is
    // searched instead.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

} // namespace

QString helperProgram(const QString& name)
{
#ifdef Q_OS_WIN
    const QString file = name + QStringLiteral(".exe");
#else
    const QString& file = name;
#endif
    const QString beside = QDir(executableFolder()).filePath(file);
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString installed = QDir(QStringLiteral(ORVEK_HELPER_DIR)).filePath(file);
    if (QFileInfo(installed).isExecutable())
        return installed;
    return beside;
}

QString defaultPatterns()
{
    // A PATTERNS entry that exists but is a file rather than a folder does not count, and the
    // search moves on.
    for (const QString& folder : {executableFolder(), QStringLiteral(ORVEK_SHARED_DATA_DIR)}) {
        const QString patterns = QDir(folder).filePath(QStringLiteral("PATTERNS"));
        if (QFileInfo(patterns).isDir())
            return patterns;
    }
    return {};
}

} // namespace InstalledFiles
