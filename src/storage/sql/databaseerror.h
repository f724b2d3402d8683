#pragma once

#include <QString>
#include <stdexcept>

class QSqlError;

// How a failure leaves the storage layer: as the server's own text
// (serverText), unprefixed. Calls that do one thing return false, or an empty
// result, with the text in their `QString* error` (or lastError()); a data
// set, read field by field, throws DatabaseError with it instead, and its
// caller catches it. Only what shows the text to the operator adds words to it.
//
// A failure of a data set (statement, connection, missing field), carrying
// the server's own text. Handlers catch it and show text().
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString& text);
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

// The server's own words for an error, else the driver's whole text.
QString serverText(const QSqlError& error);

// A failure to connect as the operator reads it: a Russian lead that says
// what went wrong, then the server's (or the driver's) own text, which may be
// in English: "Сервер базы данных не отвечает: ...", "Сервер базы данных не
// принял вход: ...", else "Ошибка базы данных: ...".
QString connectionFailureText(const QString& serverText);
