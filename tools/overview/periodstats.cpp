/*
 * Computes the figures of the stats page from the database: the stocks finished on one day with
 * their good, bad and untested device counts, first-pass yield per model over a period, and
 * failure causes per model as a Pareto list. Stocks are chosen by a date that SQL returns and the
 * code filters; each chosen stock's devices come from the PSI_DeviceReport table function and
 * their per-phase figures from PSI_Tests_Details, and FailureCauses classifies them. toJson runs
 * the three parts in order, stops at the first error and reports it beside whatever was gathered.
 */
#include "periodstats.h"

#include "storage/modelyield.h"
#include "storage/sql/sqltime.h"
#include "storage/tablefunctions.h"

#include <QHash>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>

namespace {

using FailureCauses::Cause;

// Stocks with every run ended, with the end of the last one.
constexpr const char* EndedStocks = R"(
SELECT s.id, m.name, max(t.dtend)
FROM PSI_stock s JOIN PSI_TESTS t ON t.idstock = s.id LEFT OUTER JOIN models m ON m.id = s.model
GROUP BY s.id, m.name
HAVING count(*) = count(t.dtend)
ORDER BY s.id)";

// Every stock with its own date, whether ended or not; failureCauses keeps those dated in the
// period.
constexpr const char* DatedStocks = R"(
SELECT s.id, m.name, s.dt FROM PSI_stock s LEFT OUTER JOIN models m ON m.id = s.model ORDER BY s.id)";

QDateTime dateTimeOf(const QVariant& value)
{
    // A value that is not a QDateTime is parsed as text by SqlTime.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : SqlTime::fromText(value);
}

bool inPeriod(const QDate& day, const QDate& from, const QDate& to)
{
    // An invalid from or to leaves that side open; an invalid day is never in the period.
    return day.isValid() && (!from.isValid() || day >= from) && (!to.isValid() || day <= to);
}

bool failedQuery(const QSqlQuery& query, QString* error)
{
    // An inactive query counts as failed, and its error text is stored.
    if (query.isActive())
        return false;
    *error = query.lastError().text();
    return true;
}

struct DatedStock
{
    qint64 stock = 0;
    QString model;
    QDateTime at;
};

// The stocks a query gives (id, model name, a date-time) whose date-time falls
// in the period.
QList<DatedStock> stocksIn(const QSqlDatabase& db, const char* sql, const QDate& from, const QDate& to, QString* error)
{
    QList<DatedStock> stocks;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The period is not part of the SQL: every row is read, and only those whose date falls in
    // from..to are kept.
    if (!query.exec(QString::fromLatin1(sql))) {
        *error = query.lastError().text();
        return stocks;
    }
    while (query.next()) {
        // Column 2 is the date-time in both EndedStocks and DatedStocks.
        const QDateTime at = dateTimeOf(query.value(2));
        if (inPeriod(at.date(), from, to))
            stocks.append({query.value(0).toLongLong(), query.value(1).toString(), at});
    }
    return stocks;
}

// The four results of each device of a stock, in the grid report's order.
struct Place
{
    QString id;
    std::array<int, 4> results{};
};

QList<Place> placesOf(const QSqlDatabase& db, qint64 stock, QString* error)
{
    QSqlQuery query = TableFunctions::run(db, QStringLiteral("PSI_DeviceReport"), stock);
    QList<Place> places;
    if (failedQuery(query, error))
        return places;
    const QSqlRecord record = query.record();
    const int id = record.indexOf(QStringLiteral("id_dev"));
    // The four results are read from the consecutive columns starting at resultNU.
    const int first = record.indexOf(QStringLiteral("resultNU"));
    while (query.next()) {
        Place place;
        place.id = query.value(id).toString();
        for (int p = 0; p < 4; ++p)
            place.results[p] = query.value(first + p).toInt();
        places.append(place);
    }
    return places;
}

// The detail report's figures of each device and phase type of a stock.
QHash<QPair<QString, int>, FailureCauses::Figures> figuresOf(const QSqlDatabase& db, qint64 stock, QString* error)
{
    QSqlQuery query = TableFunctions::run(db, QStringLiteral("PSI_Tests_Details"), stock);
    QHash<QPair<QString, int>, FailureCauses::Figures> figures;
    if (failedQuery(query, error))
        return figures;
    const QSqlRecord r = query.record();
    const int id = r.indexOf(QStringLiteral("id")), phase = r.indexOf(QStringLiteral("testid"));
    const int received = r.indexOf(QStringLiteral("missages_count")), numbered = r.indexOf(QStringLiteral("all_mess"));
    const int valid = r.indexOf(QStringLiteral("valid_percent"));
    while (query.next()) {
        const QPair<QString, int> key(query.value(id).toString(), query.value(phase).toInt());
        // Only the first row of each (device, phase) pair is kept; later duplicates are ignored.
        if (figures.contains(key))
            continue;
        // result is left at -1 here; addStockCauses fills it from the grid report.
        figures.insert(key, {-1, query.value(received).toLongLong(), query.value(numbered).toLongLong(),
                             query.value(valid).toDouble()});
    }
    return figures;
}

bool addStockCauses(const QSqlDatabase& db, qint64 stock, const FailureCauses::Criteria& criteria,
                    PeriodStats::CauseCounts& counts, QString* error)
{
    const QList<Place> places = placesOf(db, stock, error);
    // placesOf and figuresOf report failure only through error, so error must be empty on entry.
    if (!error->isEmpty())
        return false;
    const auto figures = figuresOf(db, stock, error);
    if (!error->isEmpty())
        return false;
    for (const Place& place : places) {
        for (int p = 0; p < 4; ++p) {
            // Phases are numbered 1 to 4 in the detail report and 0 to 3 in the grid; a missing
            // pair gives default-constructed Figures.
            FailureCauses::Figures f = figures.value({place.id, p + 1});
            f.result = place.results[p];
            const Cause cause = FailureCauses::causeOf(f, criteria);
            // Cause::Count means that no cause is counted for this phase.
            if (cause != Cause::Count)
                ++counts[int(cause)];
        }
    }
    return true;
}

QJsonArray finishedJson(const QList<PeriodStats::FinishedStock>& stocks)
{
    QJsonArray rows;
    for (const PeriodStats::FinishedStock& s : stocks)
        rows.append(QJsonObject{{QStringLiteral("stock"), s.stock},
                                {QStringLiteral("model"), s.model},
                                {QStringLiteral("finished"), s.finished.toString(QStringLiteral("HH:mm"))},
                                {QStringLiteral("good"), s.good},
                                {QStringLiteral("bad"), s.bad},
                                {QStringLiteral("untested"), s.untested}});
    return rows;
}

QJsonArray yieldJson(const QList<PeriodStats::YieldRow>& rows)
{
    QJsonArray out;
    for (const PeriodStats::YieldRow& y : rows)
        out.append(QJsonObject{{QStringLiteral("model"), y.model},
                               {QStringLiteral("first"), y.first},
                               {QStringLiteral("firstGood"), y.firstGood},
                               {QStringLiteral("yield"), y.yield < 0 ? QJsonValue() : QJsonValue(y.yield)}});
    return out;
}

// Per model its causes, most frequent first, with the running share.
QJsonArray paretoJson(const QMap<QString, PeriodStats::CauseCounts>& byModel)
{
    QJsonArray out;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it) {
        // The full cause list is sorted by count; stable_sort keeps the list's own order among
        // equal counts.
        QList<FailureCauses::CauseRow> rows(FailureCauses::Causes.cbegin(), FailureCauses::Causes.cend());
        const PeriodStats::CauseCounts& counts = it.value();
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return counts[int(a.cause)] > counts[int(b.cause)];
        });
        qint64 total = 0;
        for (qint64 n : counts)
            total += n;
        QJsonArray causes;
        qint64 running = 0;
        for (const FailureCauses::CauseRow& row : rows) {
            const qint64 n = counts[int(row.cause)];
            // Zero counts are skipped after sorting, so total is above zero whenever a cause is
            // written.
            if (n == 0)
                continue;
            running += n;
            causes.append(QJsonObject{{QStringLiteral("cause"), QString::fromLatin1(row.key)},
                                      {QStringLiteral("caption"), QString::fromUtf8(row.caption)},
                                      {QStringLiteral("count"), n},
                                      {QStringLiteral("cumulative"), double(running) * 100 / double(total)}});
        }
        out.append(QJsonObject{{QStringLiteral("model"), it.key()},
                               {QStringLiteral("failed"), total},
                               {QStringLiteral("causes"), causes}});
    }
    return out;
}

} // namespace

namespace PeriodStats {

QList<FinishedStock> finishedOn(const QSqlDatabase& db, const QDate& day, QString* error)
{
    QList<FinishedStock> stocks;
    // from and to are both day, so only stocks whose last run ended on that day are listed.
    for (const DatedStock& ended : stocksIn(db, EndedStocks, day, day, error)) {
        FinishedStock stock{ended.stock, ended.model, ended.at};
        // An error from placesOf does not stop the loop; it reaches the caller through error.
        for (const Place& place : placesOf(db, stock.stock, error)) {
            // Each device is counted once, by the verdict over its four results.
            const FailureCauses::Verdict verdict = FailureCauses::verdictOf(place.results);
            (verdict == FailureCauses::Verdict::Good  ? stock.good
             : verdict == FailureCauses::Verdict::Bad ? stock.bad
                                                      : stock.untested)++;
        }
        stocks.append(stock);
    }
    return stocks;
}

QList<YieldRow> yield(const QSqlDatabase& db, const QDate& from, const QDate& to, QString* error)
{
    QList<YieldRow> rows;
    QSqlQuery query = ModelYield::run(db, from, to);
    if (failedQuery(query, error))
        return rows;
    const QSqlRecord r = query.record();
    // Columns are found by name in the ModelYield query.
    const int model = r.indexOf(QStringLiteral("model")), first = r.indexOf(QStringLiteral("first_d"));
    const int good = r.indexOf(QStringLiteral("first_good")), share = r.indexOf(QStringLiteral("yield"));
    while (query.next())
        rows.append({query.value(model).toString(), query.value(first).toLongLong(),
                     query.value(good).toLongLong(),
                     query.value(share).isNull() ? -1.0 : query.value(share).toDouble()});
    return rows;
}

QMap<QString, CauseCounts> failureCauses(const QSqlDatabase& db, const QDate& from, const QDate& to, QString* error)
{
    QMap<QString, CauseCounts> byModel;
    const QList<DatedStock> stocks = stocksIn(db, DatedStocks, from, to, error);
    if (!error->isEmpty())
        return byModel;
    // The criteria are read once and used for every stock.
    const FailureCauses::Criteria criteria = FailureCauses::readCriteria(db);
    for (const DatedStock& stock : stocks) {
        // byModel[stock.model] creates a model's counts on first use; one failing stock discards
        // the counts of every model.
        if (!addStockCauses(db, stock.stock, criteria, byModel[stock.model], error))
            return {};
    }
    return byModel;
}

QJsonObject toJson(const QSqlDatabase& db, const QDate& today, const QDate& from, const QDate& to)
{
    QString error;
    const QList<FinishedStock> finished = finishedOn(db, today, &error);
    // Each later part runs only while error is still empty; a skipped part gives an empty array.
    const QList<YieldRow> yields = error.isEmpty() ? yield(db, from, to, &error) : QList<YieldRow>();
    const auto causes = error.isEmpty() ? failureCauses(db, from, to, &error) : QMap<QString, CauseCounts>();
    QJsonObject stats{{QStringLiteral("from"), from.toString(Qt::ISODate)},
                      {QStringLiteral("to"), to.toString(Qt::ISODate)},
                      {QStringLiteral("finished"), finishedJson(finished)},
                      {QStringLiteral("yield"), yieldJson(yields)},
                      {QStringLiteral("pareto"), paretoJson(causes)}};
    // error is added only when set; the parts gathered before it are still sent.
    if (!error.isEmpty())
        stats.insert(QStringLiteral("error"), error);
    return stats;
}

} // namespace PeriodStats
