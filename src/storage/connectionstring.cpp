/*
 * Parses an ADO-style connection string into an ordered list of key/value pairs. It reads and sets
 * values by case-insensitive key and renders the list back to text.
 */
#include "storage/connectionstring.h"

#include <QStringList>

namespace {

// Quotes enclose a whole value only: "key = 'a;b'", not "key=o'brien".
bool atValueStart(const QString& part)
{
    // Example: at the quote in "key = '" the text after '=' is blank, so a quoted value opens; in
    // "key=o'" it is "o", so the apostrophe stays a plain character.
    const int eq = part.indexOf(QLatin1Char('='));
    return eq >= 0 && part.mid(eq + 1).trimmed().isEmpty();
}

} // namespace

ConnectionString::ConnectionString(const QString& text)
{
    // Split at ';' outside quotes, so a quoted value may hold one.
    QStringList parts(QString{});
    // Null outside quotes; otherwise it holds the character that closes the quoted run. parts
    // starts with one empty string, so parts.last() is always valid.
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
        // Quote characters stay in the part and are stripped per value below; an unclosed quote
        // takes in the rest of the text, separators included.
        parts.last().append(c);
    }
    for (const QString& part : std::as_const(parts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? part : part.left(eq)).trimmed();
        if (key.isEmpty())
            continue;
        QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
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
    // A repeated key keeps its first spelling and position and takes the later value: in
    // "a=1;A=2", value("a") is 2.
    for (Pair& pair : m_pairs) {
        if (pair.key.compare(key, Qt::CaseInsensitive) == 0) {
            pair.value = value;
            return;
        }
    }
    m_pairs.append({key, value});
}

QString ConnectionString::text() const
{
    QStringList parts;
    for (const Pair& pair : m_pairs) {
        const bool quote = pair.value.contains(QLatin1Char(';'));
        parts << pair.key + QLatin1Char('=') + (quote ? QLatin1Char('"') + pair.value + QLatin1Char('"') : pair.value);
    }
    return parts.join(QLatin1Char(';'));
}

bool ConnectionString::isEmbedded() const
{
    const QString provider = value(QStringLiteral("Provider"));
    // A missing or empty Provider counts as embedded, as does SQLite in any letter case.
    return provider.isEmpty() || provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
}
