/*
 * Parses an ADO-style connection string into an ordered list of key/value pairs and writes it
 * back. The constructor splits the text at semicolons outside quotes, strips one pair of enclosing
 * quotes from each value and stores each valued pair through set(), so a repeated key keeps its
 * first place and takes the last value. render() joins the pairs again, quoting values that need
 * it and optionally dropping Password and Pwd.
 */
#include "base/connectionstring.h"

#include <QStringList>

namespace {

// Quotes enclose a whole value only: "key = 'a;b'", not "key=o'brien".
bool atValueStart(const QString& part)
{
    const int eq = part.indexOf(QLatin1Char('='));
    // True only when nothing but blanks follows the first '=', as in "Data Source = " just before
    // a quote.
    return eq >= 0 && part.mid(eq + 1).trimmed().isEmpty();
}

// A value that holds ';' or begins with a quote is enclosed in the quote it does not hold.
QString quoted(const QString& value)
{
    const bool needed = value.contains(QLatin1Char(';')) || value.startsWith(QLatin1Char('"'))
                        || value.startsWith(QLatin1Char('\''));
    if (!needed)
        return value;
    // A value holding a double quote is enclosed in single quotes, any other in double quotes; a;b
    // becomes "a;b".
    const QChar quote = value.contains(QLatin1Char('"')) ? QLatin1Char('\'') : QLatin1Char('"');
    return quote + value + quote;
}

} // namespace

ConnectionString::ConnectionString(const QString& text)
{
    // Split at ';' outside quotes, so a quoted value may hold one.
    QStringList parts(QString{});
    // Null outside a quoted value, else the quote that opened it; the quote characters stay in the
    // part and are stripped after the split.
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if ((c == QLatin1Char('"') || c == QLatin1Char('\'')) && atValueStart(parts.last())) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            parts.append(QString());
            continue;
        }
        parts.last().append(c);
    }
    for (const QString& part : std::as_const(parts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? part : part.left(eq)).trimmed();
        if (key.isEmpty())
            continue;
        // A part without '=' becomes a bare key, appended directly even when that key is already
        // listed.
        if (eq < 0) {
            m_pairs.append({key, QString(), true});
            continue;
        }
        QString value = part.mid(eq + 1).trimmed();
        // Password='x;y' gives the value 'x;y', which is stored as x;y.
        if (value.size() >= 2
            && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
        set(key, value);
    }
}

QString ConnectionString::value(const QString& key) const
{
    for (const Pair& pair : m_pairs) {
        if (pair.key.compare(key, Qt::CaseInsensitive) == 0)
            return pair.value;
    }
    return {};
}

void ConnectionString::set(const QString& key, const QString& value)
{
    for (Pair& pair : m_pairs) {
        if (pair.key.compare(key, Qt::CaseInsensitive) == 0) {
            pair.value = value;
            // A bare key given a value renders as key=value from then on.
            pair.bare = false;
            return;
        }
    }
    m_pairs.append({key, value});
}

QString ConnectionString::text() const
{
    return render(false);
}

QString ConnectionString::textWithoutPassword() const
{
    return render(true);
}

QString ConnectionString::render(bool withoutPassword) const
{
    QStringList parts;
    for (const Pair& pair : m_pairs) {
        if (withoutPassword
            && (pair.key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0
                || pair.key.compare(QLatin1String("Pwd"), Qt::CaseInsensitive) == 0))
            continue;
        parts << (pair.bare ? pair.key : pair.key + QLatin1Char('=') + quoted(pair.value));
    }
    return parts.join(QLatin1Char(';'));
}

bool ConnectionString::isEmbedded() const
{
    const QString provider = value(QStringLiteral("Provider"));
    return provider.isEmpty() || provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
}
