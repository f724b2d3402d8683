/*
 * Scans SQL text once from left to right, collecting :name placeholders and stepping over quoted
 * text, bracketed identifiers, comments and '::' casts.
 */
#include "storage/sql/sqlplaceholders.h"

namespace SqlPlaceholders {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

QStringList names(const QString& sql)
{
    QStringList result;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto skipTo = [&](QChar close) {
        for (++i; i < n && sql[i] != close; ++i) {
        }
        // Steps past the closing character; when the text has none, i ends at n+1, which still
        // ends the outer loop.
        ++i;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            skipTo(c);
        } else if (c == QLatin1Char('[')) {
            skipTo(QLatin1Char(']'));
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
            // Both colons are skipped, so in x::text no placeholder named text is found.
            i += 2;   // a cast, not a placeholder
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql[i + 1])) {
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql[end]))
                ++end;
            const QString name = sql.mid(i, end - i);
            // Names keep their colon and are compared with case, so :id and :ID are both listed,
            // although SqlParams binds them to one value.
            if (!result.contains(name, Qt::CaseSensitive))
                result << name;
            i = end;
        } else {
            ++i;
        }
    }
    return result;
}

} // namespace SqlPlaceholders
