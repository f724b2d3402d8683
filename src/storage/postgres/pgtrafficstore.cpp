#include "storage/postgres/pgtrafficstore.h"

#include "storage/sql/databaseerror.h"
#include "storage/postgres/pgcopy.h"

#include <QSqlError>

PgTrafficStore::PgTrafficStore(const QSqlDatabase& connection)
    : m_settings(SqlConnectionSettings::of(connection))
{
}

PgTrafficStore::~PgTrafficStore() = default;

TrafficStore::Batching PgTrafficStore::batching() const
{
    // One COPY costs the server little more per row than the rows themselves,
    // so the rows go as soon as the writer is free: a trickle at once, a
    // burst in few transactions.
    return {50000, false};
}

bool PgTrafficStore::open(QString* reason)
{
    if (m_interrupted) {
        *reason = QStringLiteral("запись прервана");
        return false;
    }
    if (!m_connection) {
        m_connection = std::make_unique<ScopedSqlConnection>(m_settings, QStringLiteral("orvek-pg-traffic"));
        // A connection being made cannot be cut off: the shortest wait the
        // client library allows keeps the end of the program prompt.
        QSqlDatabase& db = m_connection->db();
        db.setConnectOptions(db.connectOptions() + QStringLiteral(";connect_timeout=2"));
    }
    QSqlDatabase& db = m_connection->db();
    if (db.isOpen() || db.open())
        return true;
    *reason = serverText(db.lastError());
    return false;
}

TrafficStore::Result PgTrafficStore::write(std::span<const TrafficRow* const> batch)
{
    if (m_interrupted)
        return Result::unreachable(QStringLiteral("запись прервана"));
    QStringList newIds;
    std::unordered_set<QString> seen;
    for (const TrafficRow* row : batch) {
        if (!m_knownIds.count(row->id_dev) && seen.insert(row->id_dev).second)
            newIds << row->id_dev;
    }
    // Armed for the whole batch: a link that stalls is cut off after StalledAfter.
    QSqlDatabase& db = m_connection->db();
    m_watch.arm(db);
    const Result result = PgCopy::writeTraffic(db, batch, newIds);
    m_watch.disarm();
    if (result.kind == Result::Stored)
        m_knownIds.insert(newIds.begin(), newIds.end());
    if (result.kind != Result::Unreachable)
        return result;
    // Connected anew before the next try.
    db.close();
    if (m_watch.cutOff() && !m_interrupted)
        return Result::unreachable(QStringLiteral("сервер не ответил за %1 с, соединение разорвано")
                                       .arg(std::chrono::duration_cast<std::chrono::seconds>(StalledAfter).count()));
    return result;
}

void PgTrafficStore::interrupt()
{
    m_interrupted = true;
    m_watch.cut();
}
