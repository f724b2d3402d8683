#include "storage/trafficprune.h"

#include "storage/sql/backend.h"
#include "storage/sql/databaseerror.h"
#include "storage/sql/sqltransaction.h"
#include "storage/sqlite/sqlitetrafficsums.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// What differs between the embedded database and a server.
struct Dialect
{
    const char* openRun;          // over t: a run without an end
    const char* markPruned;       // the runs before :before whose figures stay as kept
    const char* startPruning;     // the delete trigger leaves the kept figures alone
    const char* endPruning;
};

constexpr Dialect Embedded{
    "coalesce(t.dtend, '') = ''",
    "INSERT OR IGNORE INTO PSI_TRAFFIC_PRUNED(run) SELECT t.id FROM PSI_TESTS t WHERE t.dtstart < :before AND NOT %1",
    // The marker row exists inside this transaction only.
    "INSERT INTO PSI_TRAFFIC_PRUNING(active) VALUES (1)",
    "DELETE FROM PSI_TRAFFIC_PRUNING",
};

constexpr Dialect Server{
    "t.dtend IS NULL",
    "INSERT INTO PSI_TRAFFIC_PRUNED(run) SELECT t.id FROM PSI_TESTS t WHERE t.dtstart < CAST(:before AS timestamp) "
    "AND NOT %1 ON CONFLICT DO NOTHING",
    "SELECT set_config('orvek.pruning', 'on', true)",
    "SELECT set_config('orvek.pruning', '', true)",
};

// Whether traffic row p belongs to an open run (%1) of its device's stock.
constexpr const char* InOpenRun =
    "EXISTS (SELECT 1 FROM PSI_TESTS t WHERE %1 AND p.dt >= t.dtstart "
    "AND t.idstock IN (SELECT ID_STOCK FROM PSI_TEST_DEVICES WHERE ID_DEV = p.id_dev))";

// Runs one statement, its values bound when there are any; a query's rows in *result.
bool exec(QSqlDatabase& db, const QString& sql, QString* error, const QVariantMap& values = {},
          QSqlQuery* result = nullptr)
{
    QSqlQuery query(db);
    if (!values.isEmpty() && !query.prepare(sql)) {
        *error = serverText(query.lastError());
        return false;
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        query.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (values.isEmpty() ? !query.exec(sql) : !query.exec()) {
        *error = serverText(query.lastError());
        return false;
    }
    if (result)
        *result = std::move(query);
    return true;
}

QList<int> runList(QSqlQuery& query)
{
    QList<int> runs;
    while (query.next()) {
        if (!runs.contains(query.value(0).toInt()))
            runs << query.value(0).toInt();
    }
    return runs;
}

// Recounts every marked (dirty) run and device whose traffic is to be pruned,
// so that the kept figures are complete before the rows go.
bool recountMarked(QSqlDatabase& db, const Dialect& dialect, bool server, const QString& before, QList<int>* runs,
                   QString* error)
{
    QSqlQuery marked;
    if (!exec(db,
              QStringLiteral("SELECT s.run, s.id_dev FROM PSI_TRAFFIC_SUMS s JOIN PSI_TESTS t ON t.id = s.run "
                             "WHERE s.dirty = %1 AND t.dtstart < %2 AND NOT %3 ORDER BY s.run")
                  .arg(server ? QStringLiteral("true") : QStringLiteral("1"),
                       server ? QStringLiteral("CAST(:before AS timestamp)") : QStringLiteral(":before"),
                       QLatin1String(dialect.openRun)),
              error, {{QStringLiteral("before"), before}}, &marked))
        return false;
    QList<QPair<int, QString>> pairs;
    while (marked.next())
        pairs.append({marked.value(0).toInt(), marked.value(1).toString()});
    const QStringList recount = server
        ? QStringList{QStringLiteral("SELECT psi_sums_recount(ARRAY[CAST(:run AS bigint)], ARRAY[CAST(:dev AS text)])")}
        : TrafficSums::recount();
    for (const auto& [run, device] : pairs) {
        for (const QString& sql : recount) {
            if (!exec(db, sql, error, {{QStringLiteral("run"), run}, {QStringLiteral("dev"), device}}))
                return false;
        }
        if (!runs->contains(run))
            runs->append(run);
    }
    return true;
}

bool giveSpaceBack(QSqlDatabase& db, bool server, bool vacuum, QString* error)
{
    QSqlQuery query(db);
    QStringList statements;
    if (server) {
        // A plain vacuum makes the space reusable; FULL rewrites the table to give it back.
        statements << (vacuum ? QStringLiteral("VACUUM (FULL, ANALYZE) PSI_TRAFFIC") : QStringLiteral("VACUUM PSI_TRAFFIC"));
    } else if (vacuum) {
        // A vacuum also switches the file to incremental auto-vacuum, so that
        // later prunes give their space back without rewriting the file.
        statements << QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL") << QStringLiteral("VACUUM")
                   << QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)");
    } else {
        statements << QStringLiteral("PRAGMA incremental_vacuum") << QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)");
    }
    for (const QString& sql : statements) {
        if (!query.exec(sql)) {
            *error = serverText(query.lastError());
            return false;
        }
        while (query.next()) {
        }
    }
    return true;
}

} // namespace

namespace TrafficPrune {

bool prune(QSqlDatabase& db, const QDate& before, bool vacuum, Outcome* outcome, QString* error)
{
    *outcome = {};
    const bool server = Backends::of(db) == Backend::Postgres;
    const Dialect& dialect = server ? Server : Embedded;
    const QString date = before.toString(QStringLiteral("yyyy-MM-dd"));
    const QString beforeDate = server ? QStringLiteral("CAST(:before AS timestamp)") : QStringLiteral(":before");
    const QString openRun = QLatin1String(dialect.openRun);
    const QVariantMap at{{QStringLiteral("before"), date}};
    SqlTransaction tx(db);
    if (!tx.begin(error))
        return false;
    if (server) {
        // Held until the transaction ends; a second workstation leaves it to the first.
        QSqlQuery lock;
        if (!exec(db, QStringLiteral("SELECT pg_try_advisory_xact_lock(7301000002)"), error, {}, &lock) || !lock.next())
            return false;
        if (!lock.value(0).toBool()) {
            outcome->busy = true;
            return true;
        }
    }
    if (!recountMarked(db, dialect, server, date, &outcome->recountedRuns, error))
        return false;
    QSqlQuery query;
    if (!exec(db,
              QStringLiteral("SELECT t.id FROM PSI_TESTS t WHERE %1 AND t.dtstart < %2 ORDER BY t.id")
                  .arg(openRun, beforeDate),
              error, at, &query))
        return false;
    outcome->openRuns = runList(query);
    // From here on the runs' figures stay as kept: a correction cannot recount them.
    if (!exec(db, QString::fromLatin1(dialect.markPruned).arg(openRun), error, at)
        || !exec(db, QLatin1String(dialect.startPruning), error)
        || !exec(db,
                 QStringLiteral("DELETE FROM PSI_TRAFFIC AS p WHERE p.dt < %1 AND NOT %2")
                     .arg(beforeDate, QString::fromLatin1(InOpenRun).arg(openRun)),
                 error, at, &query))
        return false;
    outcome->removed = query.numRowsAffected();
    if (!exec(db, QLatin1String(dialect.endPruning), error)
        || !exec(db, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC p WHERE p.dt < %1").arg(beforeDate), error,
                 at, &query)
        || !query.next())
        return false;
    outcome->kept = query.value(0).toLongLong();
    query.finish();   // an unfinished read would hold the table against the vacuum
    if (!tx.commit(error))
        return false;
    return giveSpaceBack(db, server, vacuum, error);
}

} // namespace TrafficPrune
