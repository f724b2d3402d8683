/*
 * Copies the default PATTERNS templates from beside the executable into the program folder when
 * that folder has none. installDefaultPatterns decides whether a copy is needed. copyTree walks
 * every file beneath the source, recreates its relative path under a target folder and copies it.
 * The whole tree goes first to a .partial folder, which is renamed to PATTERNS only after every
 * file has copied.
 */
#include "app/firststart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Stops at the first file whose folder cannot be made or whose copy fails, and leaves the files
// already copied for the caller to remove. QFile::copy also fails when the target file already
// exists.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            if (error)
                *error = QStringLiteral("Не удалось скопировать шаблон ") + source + QStringLiteral(" в ") + target;
            return false;
        }
    }
    return true;
}

} // namespace

bool installDefaultPatterns(const QString& programFolder, const QString& executableFolder, QString* error)
{
    const QString target = QDir(programFolder).filePath(QStringLiteral("PATTERNS"));
    const QString source = QDir(executableFolder).filePath(QStringLiteral("PATTERNS"));
    // An existing PATTERNS, whether file or folder, is left as it is, and a missing source is not
    // treated as an error.
    if (QFileInfo::exists(target) || !QFileInfo(source).isDir())
        return true;
    // Canonical paths see through links and relative parts, so a program folder that is the
    // executable's own folder is caught here.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(programFolder).canonicalFilePath() + QStringLiteral("/PATTERNS"))
        return true;
    // Copy into a temporary folder first, so that a failed copy never leaves a
    // half-filled PATTERNS that would stop the next start from trying again.
    const QString partial = target + QStringLiteral(".partial");
    // A .partial folder left by an interrupted copy is removed so that the copy starts afresh.
    QDir(partial).removeRecursively();
    if (!copyTree(source, partial, error) || !QDir().rename(partial, target)) {
        QDir(partial).removeRecursively();
        // The message from copyTree is kept; only a failed rename gets the generic text.
        if (error && error->isEmpty())
            *error = QStringLiteral("Не удалось создать папку ") + target;
        return false;
    }
    return true;
}
