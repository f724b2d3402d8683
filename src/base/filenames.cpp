/*
 * Checks and cleans file-name parts with one character test: a slash, a backslash, a code below
 * 0x20, 0x7F or a Unicode control character. isPlain rejects such a name, while safePart replaces
 * each such character.
 */
#include "base/filenames.h"

namespace {

bool isUnsafe(QChar c)
{
    const char16_t u = c.unicode();
    return u == '/' || u == '\\' || u < 0x20 || u == 0x7F || c.category() == QChar::Other_Control;
}

} // namespace

namespace FileNames {

bool isPlain(const QString& name)
{
    // "." and ".." pass the character test but name the folder itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (isUnsafe(c))
            return false;
    }
    return true;
}

QString safePart(const QString& text)
{
    QString part = text;
    for (QChar& c : part) {
        if (isUnsafe(c))
            c = QLatin1Char('_');
    }
    return part;
}

} // namespace FileNames
