#include "storage/postgres/pgtrafficstore.h"

#include "storage/databaseerror.h"
#include "storage/sql/sqltime.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace {

// Rows per INSERT statement.
constexpr size_t StatementRows = 500;

constexpr const char* TrafficColumns =
    "INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type) VALUES ";
constexpr const char* TrafficValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The statement that inserts n rows at once.
QString insertStatement(size_t n, const char* head, const char* values, const char* tail = "")
{
    QString sql = QLatin1String(head);
    for (size_t i = 0; i < n; ++i) {
        if (i)
            sql += QLatin1Char(',');
        sql += QLatin1String(values);
    }
    return sql + QLatin1String(tail);
}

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

bool PgTrafficStore::open(QString* reason)
{
    if (m_interrupted) {
        *reason = QStringLiteral("запись прервана");
        return false;
    }
    if (!m_db.isValid()) {
        m_db = m_settings.add(m_name);
        // A connection being made cannot be cut off: the shortest wait the
        // client library allows keeps the end of the program prompt.
        m_db.setConnectOptions(m_db.connectOptions() + QStringLiteral(";connect_timeout=2"));
    }
    if (m_db.isOpen() || m_db.open())
        return true;
    *reason = serverText(m_db.lastError());
    return false;
}

TrafficStore::Result PgTrafficStore::write(std::span<const TrafficRow* const> batch)
{
    QString error;
    if (!exec(QStringLiteral("BEGIN"), {}, &error))
        return failed(error);
    std::vector<QString> newIds;
    for (size_t from = 0; from < batch.size(); from += StatementRows) {
        const size_t n = std::min(StatementRows, batch.size() - from);
        QVariantList values;
        values.reserve(static_cast<qsizetype>(n * 10));
        for (size_t i = from; i < from + n; ++i) {
            const TrafficRow& row = *batch[i];
            values << row.id_dev << SqlTime::toText(QDateTime::fromMSecsSinceEpoch(row.receivedMs)) << row.cnt
                   << (row.valid ? 1 : 0) << row.sats << row.gsm << row.power << row.ext_power << row.event
                   << row.sign_type;
            if (!m_knownIds.count(row.id_dev) && std::find(newIds.begin(), newIds.end(), row.id_dev) == newIds.end())
                newIds.push_back(row.id_dev);
        }
        if (!exec(insertStatement(n, TrafficColumns, TrafficValues), values, &error))
            return failed(error);
    }
    if (!newIds.empty()) {
        // A device learned from traffic has its identifier as its IMEI.
        QVariantList ids;
        for (const QString& id : newIds)
            ids << id << id;
        if (!exec(insertStatement(newIds.size(), "INSERT INTO OBJECTS(ID, ID2) VALUES ", "(?, ?)",
                                  " ON CONFLICT (ID2) DO NOTHING"),
                  ids, &error))
            return failed(error);
    }
    if (!exec(QStringLiteral("COMMIT"), {}, &error))
        return failed(error);
    m_knownIds.insert(newIds.begin(), newIds.end());
    return Result::stored();
}

// Rolls the batch back and tells what became of it.
TrafficStore::Result PgTrafficStore::failed(const QString& error)
{
    const QString state = m_sqlState;
    QString ignored;
    const bool rolledBack = exec(QStringLiteral("ROLLBACK"), {}, &ignored);
    // The failed statement can be freed only now that its transaction is gone.
    m_watch.arm(m_db);
    m_failed.reset();
    m_watch.disarm();
    if (rolledBack && rowsAtFault(state))
        return Result::refused(error);
    // A server that no longer answers is connected anew before the next try.
    if (!rolledBack || !exec(QStringLiteral("SELECT 1"), {}, &ignored))
        m_db.close();
    return Result::unreachable(error);
}

void PgTrafficStore::interrupt()
{
    m_interrupted = true;
    m_watch.cut();
}

bool PgTrafficStore::exec(const QString& sql, const QVariantList& values, QString* error)
{
    if (m_interrupted) {
        m_sqlState.clear();
        *error = QStringLiteral("запись прервана");
        return false;
    }
    bool ok = false;
    // Armed until the query is gone: the driver frees a prepared statement on
    // the server when its query goes, and that waits on the link too.
    m_watch.arm(m_db);
    {
        QSqlQuery query(m_db);
        if (values.isEmpty()) {
            ok = query.exec(sql);
        } else if (query.prepare(sql)) {
            for (const QVariant& value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
        if (!ok) {
            m_sqlState = query.lastError().nativeErrorCode();
            *error = m_watch.cutOff() && !m_interrupted
                ? QStringLiteral("сервер не ответил за %1 с, соединение разорвано")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(StalledAfter).count())
                : serverText(query.lastError());
            m_failed = std::move(query);
        }
    }
    m_watch.disarm();
    return ok;
}
