#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;

// The one list of result functions that every backend answers alike: the
// table functions (TableFunctions, the server's own functions of the same
// names) and the first-pass yield over a period (ModelYield). The site tool's
// `db call` and the cross-backend test walk it.
namespace ResultFunctions {

// Every function's name, as spelled in the list.
QStringList names();

// The function's arguments: for a table function its one `:arg` (none for
// GetTestsByModel), for ModelYield the dates from and to (QDate; a null date
// leaves that end open).
int argumentCount(const QString& name);

// Runs a function on the backend of db, forward only. On failure the query is
// inactive and lastError() holds the reason.
QSqlQuery run(const QSqlDatabase& db, const QString& name, const QVariantList& args);

} // namespace ResultFunctions
