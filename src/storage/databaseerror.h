#pragma once

#include <QString>
#include <stdexcept>

class QSqlError;

// A failure of the database layer (statement, connection, missing field),
// carrying the server's own text. Handlers catch it and show text().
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
