#include "storage/postgres/pgtrafficstore.h"

#include "storage/databaseerror.h"
#include "storage/postgres/pgcopy.h"

#include <QSqlError>

namespace {

// SQLSTATE classes of errors caused by the values written: data exception,
// integrity constraint violation.
bool rowsAtFault(const QString& sqlState)
{
    return sqlState.startsWith(QLatin1String("22")) || sqlState.startsWith(QLatin1String("23"));
}

} // namespace

PgTrafficStore::PgTrafficStore(const QSqlDatabase& connection)
    : m_settings(SqlConnectionSettings::of(connection)),
      m_name(SqlConnectionSettings::uniqueName(QStringLiteral("orvek-pg-traffic")))
{
}

PgTrafficStore::~PgTrafficStore()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

TrafficStore::Batching PgTrafficStore::batching() const
{
    // One COPY costs the server little more per row than the rows themselves,
    // so the rows go as soon as the recorder is free: a trickle at once, a
    // burst in few transactions.
    return {50000, false};
}

bool PgTrafficStore::open(QString* reason)
{
    if (!m_db.isValid())
        m_db = m_settings.add(m_name);
    if (m_db.isOpen() || m_db.open())
        return true;
    *reason = serverText(m_db.lastError());
    return false;
}

TrafficStore::Result PgTrafficStore::write(std::span<const TrafficRow* const> batch)
{
    QStringList newIds;
    std::unordered_set<QString> seen;
    for (const TrafficRow* row : batch) {
        if (!m_knownIds.count(row->id_dev) && seen.insert(row->id_dev).second)
            newIds << row->id_dev;
    }
    const PgCopy::Result result = PgCopy::writeTraffic(m_db, batch, newIds);
    switch (result.outcome) {
    case PgCopy::Outcome::Stored:
        m_knownIds.insert(newIds.begin(), newIds.end());
        return Result::stored();
    case PgCopy::Outcome::Refused:
        return rowsAtFault(result.sqlState) ? Result::refused(result.error) : Result::unreachable(result.error);
    case PgCopy::Outcome::Unreachable:
        break;
    }
    // Connected anew before the next try.
    m_db.close();
    return Result::unreachable(result.error);
}
