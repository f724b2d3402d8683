#pragma once

#include <QString>
#include <stdexcept>

class QSqlError;

// How a failure leaves the storage layer: one way, a DatabaseError carrying
// the server's own text (serverText), unprefixed. The statement runner
// (SqlExec), the data module's typed calls and writes (TDM, ReportQueries,
// StockStore, ModelYield::rows) throw it; nothing in storage shows it or
// signals it. The action that asked catches it once and shows it: the window
// adds the words the operator reads ("Ошибка БД: " + text in the status bar,
// "Тест не сохранен " + text, "Ошибка БД (query): text" in a report).
//
// Two narrow exceptions stay inside storage and never reach an action: the
// steps of opening a connection (schema, dialect set-up, transactions) chain
// as bool with the text in a `QString* error`, and open() leaves its reason in
// TDM::lastError() for the connection dialog; queries handed to the site tools
// row by row (TableFunctions::run) keep theirs in QSqlQuery::lastError().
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
