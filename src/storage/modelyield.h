#pragma once

#include <QDate>
#include <QList>
#include <QVariant>
#include <QSqlQuery>
#include <QString>

class QSqlDatabase;

// First-pass yield by model over a period of stock dates. A device's first
// pass is the first stock (by stock date) in which it was tested; it is good
// there under the same rule as the statistics by model (no result 0 or 2, at
// least one 1). A device whose first pass lies before the period has none in
// it: its later stocks are retests.
//
// One row per model with a tested device in the period, ordered by name:
//   model       model name
//   all_d, good, bad   positions tested in the period and their verdicts, as
//                      GetTestsByModel counts them over all time
//   first_d     devices whose first pass lies in the period
//   first_good  of these, the devices good in their first pass
//   yield       first_good * 100 / first_d, rounded to one decimal
// One model's row.
struct ModelYieldRow
{
    QString model;
    qint64 first = 0;       // first_d
    qint64 firstGood = 0;   // first_good
    QVariant yield;         // a double; null when no device had its first pass in the period
};

namespace ModelYield {

inline constexpr const char* Name = "ModelYield";

// Runs it for the dates from..to, both included; a null date leaves that end
// open. On a server it calls the server function ModelYield(from, to). On
// failure the query is inactive and lastError() holds the reason.
QSqlQuery run(const QSqlDatabase& db, const QDate& from, const QDate& to);

// Its rows, read whole; throws DatabaseError with the server's text.
QList<ModelYieldRow> rows(const QSqlDatabase& db, const QDate& from, const QDate& to);

} // namespace ModelYield
