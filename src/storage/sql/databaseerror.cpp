/*
 * Builds the storage layer's exception, which keeps its text both as the std::runtime_error
 * message and as a QString, and turns driver errors into text an operator can read.
 */
#include "storage/sql/databaseerror.h"

#include <QSqlError>
#include <algorithm>
#include <iterator>

DatabaseError::DatabaseError(const QString& text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

QString serverText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

QString connectionFailureText(const QString& serverText)
{
    // An empty text stays empty, with no lead added.
    if (serverText.isEmpty())
        return serverText;
    // The words libpq and the SQLite driver use for a server out of reach and
    // for a login refused.
    static const char* const unreachable[] = {"could not connect", "connection to server", "is the server running",
                                              "could not translate host name", "timeout expired", "connection refused",
                                              "no route to host", "network is unreachable", "unable to open database"};
    static const char* const refused[] = {"authentication failed", "password", "no pg_hba.conf entry",
                                          "role \"", "permission denied"};
    // The words are lowercase and are matched against a lowercased copy, so case in the server's
    // text does not matter; the lead is followed by the original text.
    const QString lower = serverText.toLower();
    const auto any = [&lower](const auto& words) {
        return std::any_of(std::begin(words), std::end(words),
                           [&lower](const char* word) { return lower.contains(QLatin1String(word)); });
    };
    // Refused words are checked first, so a text holding both "connection to server" and
    // "authentication failed" gets the login lead rather than the unreachable one.
    if (any(refused))
        return QStringLiteral("Сервер базы данных не принял вход: ") + serverText;
    if (any(unreachable))
        return QStringLiteral("Сервер базы данных не отвечает: ") + serverText;
    return QStringLiteral("Ошибка базы данных: ") + serverText;
}
