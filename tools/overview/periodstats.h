#pragma once

#include "reports/failurecauses.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

class QSqlDatabase;

// The figures of a period that the overview shows beside the racks: the
// stocks finished today with their verdicts, first-pass yield by model (the
// statistics page's ModelYield) and the failure causes by model (the
// reports' FailureCauses over the results the reports read). Every call
// returns its rows, or the database's words in `error`.
namespace PeriodStats {

struct FinishedStock
{
    qint64 stock = 0;
    QString model;
    QDateTime finished;
    int good = 0;
    int bad = 0;
    int untested = 0;
};

// Stocks with no open run whose last run ended on `day`.
QList<FinishedStock> finishedOn(const QSqlDatabase& db, const QDate& day, QString* error);

struct YieldRow
{
    QString model;
    qint64 first = 0;
    qint64 firstGood = 0;
    double yield = -1;   // -1: none first tested in the period
};
QList<YieldRow> yield(const QSqlDatabase& db, const QDate& from, const QDate& to, QString* error);

// Failed phase results of the stocks dated in the period, per model and cause.
using CauseCounts = std::array<qint64, int(FailureCauses::Cause::Count)>;
QMap<QString, CauseCounts> failureCauses(const QSqlDatabase& db, const QDate& from, const QDate& to,
                                         QString* error);

// All three as the page reads them; the Pareto's causes sorted by count.
QJsonObject toJson(const QSqlDatabase& db, const QDate& today, const QDate& from, const QDate& to);

} // namespace PeriodStats
