#include "storage/sqlite/sqlitetrafficstore.h"

#include "storage/sql/sqltime.h"
#include "storage/sqlite/sqlitebatchsums.h"
#include "storage/sqlite/sqlitehandle.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <sqlite3.h>
#include <unordered_set>
#include <vector>

namespace {

// Identifiers known to be in OBJECTS; garbage may bring endless new ones.
constexpr size_t MaxKnownIds = 10000;
// Log pages before a checkpoint: when the queue is empty, and in any case.
constexpr int QuietWalPages = 1000;
constexpr int MaxWalPages = 25000;
// Texts of identifiers kept for the next batches; garbage may bring endless new ones.
constexpr qsizetype MaxCachedIds = 10000;

constexpr const char* InsertTraffic =
    R"(INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)
       VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
// A device learned from traffic has its identifier as its IMEI.
constexpr const char* InsertObject = R"(INSERT OR IGNORE INTO OBJECTS(ID, ID2) VALUES(?1, ?1))";

// Errors caused by the rows themselves; the others pass.
bool rowsAtFault(int code)
{
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
        return true;
    default:
        return false;
    }
}

} // namespace

class SqliteTrafficStore::Connection
{
public:
    bool open(const QString& path, int busyTimeoutMs, QString* error)
    {
        // The data module creates the file and its tables; the store only adds rows.
        if (!m_db.open(path, {false, busyTimeoutMs, "NORMAL"}, error))
            return false;
        // The run sums are added per device and batch (SqliteBatchSums)
        // instead of by the row trigger: a burst has many rows of each device.
        sqlite3_db_config(m_db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        // Checkpoints (the only writes that wait for the disk) are left for quiet
        // moments; this hook replaces the automatic checkpoint after a commit.
        sqlite3_wal_hook(
            m_db.get(),
            [](void* pages, sqlite3*, const char*, int walPages) {
                *static_cast<int*>(pages) = walPages;
                return SQLITE_OK;
            },
            &m_walPages);
        return true;
    }

    // After a batch rolled back: the log may have grown with what was rolled
    // back, and no commit would reach a checkpoint while every batch fails.
    void checkpoint()
    {
        sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        m_walPages = 0;
    }

    // Copies the log back into the database: when quiet and the log has grown,
    // or whenever it has grown very long.
    void checkpointIfDue(bool quiet)
    {
        if (m_walPages >= MaxWalPages || (quiet && m_walPages >= QuietWalPages))
            checkpoint();
    }

    // Prepared on first use, so that a table created later is still found.
    bool prepare(QString* error)
    {
        if (m_object.prepared())
            return true;
        if (m_db.prepare(m_traffic, InsertTraffic, error) && m_sums.prepare(m_db, error)
            && m_db.prepare(m_object, InsertObject, error))
            return true;
        m_object.finalize();
        return false;
    }

    bool exec(const char* sql, QString* error) { return m_db.exec(sql, error); }

    bool insertTraffic(const QByteArray& id, const QByteArray& dt, const TrafficRow& row, const QByteArray& signType,
                       QString* error)
    {
        bindTrafficRow(m_traffic.get(), row, id, signType, &dt);
        return run(m_traffic, error);
    }

    // The id of the row inserted last.
    qint64 lastRowId() const { return sqlite3_last_insert_rowid(m_db.get()); }

    SqliteBatchSums& sums() { return m_sums; }

    bool insertObject(const QByteArray& id, QString* error)
    {
        sqlite3_bind_text(m_object.get(), 1, id.constData(), static_cast<int>(id.size()), SQLITE_STATIC);
        return run(m_object, error);
    }

    // The result code of the last failure.
    int lastCode() const { return m_db.lastCode(); }

private:
    bool run(SqliteStatement& statement, QString* error) { return statement.run() || m_db.fail(error); }

    // Declared first: the statements are finalized before the handle closes.
    SqliteHandle m_db;
    int m_walPages = 0;
    SqliteStatement m_traffic;
    SqliteStatement m_object;
    SqliteBatchSums m_sums;
};

namespace {

// Texts of one batch's values, each converted once.
class Texts
{
public:
    const QByteArray& utf8(const QString& id)
    {
        auto it = m_utf8Ids.find(id);
        if (it == m_utf8Ids.end()) {
            if (m_utf8Ids.size() >= MaxCachedIds)
                m_utf8Ids.clear();
            it = m_utf8Ids.insert(id, id.toUtf8());
        }
        return *it;
    }

    const QByteArray& signType(const QString& tag)
    {
        if (tag != m_lastTag || m_lastTagUtf8.isNull()) {
            m_lastTag = tag;
            m_lastTagUtf8 = tag.toUtf8();
            if (m_lastTagUtf8.isNull())
                m_lastTagUtf8 = QByteArray("");
        }
        return m_lastTagUtf8;
    }

    // The canonical local text of a receive time. Converting to local time is
    // costly, and a burst has many rows per second, so each second is converted once.
    const QByteArray& time(qint64 ms)
    {
        const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        if (second != m_textSecond || m_secondText.isEmpty()) {
            m_textSecond = second;
            m_secondText = SqlTime::toText(QDateTime::fromMSecsSinceEpoch(second * 1000)).chopped(3).toUtf8();
        }
        const int milli = static_cast<int>(ms - second * 1000);
        m_timeText = m_secondText;
        m_timeText.append(char('0' + milli / 100)).append(char('0' + milli / 10 % 10)).append(char('0' + milli % 10));
        return m_timeText;
    }

private:
    QHash<QString, QByteArray> m_utf8Ids;
    QString m_lastTag;
    QByteArray m_lastTagUtf8;
    qint64 m_textSecond = 0;
    QByteArray m_secondText;
    QByteArray m_timeText;
};

} // namespace

// What the store keeps between batches; it lives on the writer's thread.
struct SqliteTrafficStore::State
{
    std::unique_ptr<Connection> db;
    Texts texts;
    // Devices in OBJECTS: each is added once per run of the store.
    std::unordered_set<QString> knownIds;
};

SqliteTrafficStore::SqliteTrafficStore(const QString& databasePath, int busyTimeoutMs)
    : m_path(databasePath), m_busyTimeoutMs(busyTimeoutMs), m_state(std::make_unique<State>())
{
}

SqliteTrafficStore::~SqliteTrafficStore() = default;

bool SqliteTrafficStore::open(QString* reason)
{
    if (m_state->db)
        return true;
    auto db = std::make_unique<Connection>();
    if (!db->open(m_path, m_busyTimeoutMs, reason)) {
        if (reason->isEmpty())
            *reason = QStringLiteral("cannot open ") + m_path;
        return false;
    }
    m_state->db = std::move(db);
    return true;
}

TrafficStore::Result SqliteTrafficStore::write(std::span<const TrafficRow* const> rows)
{
    Connection& db = *m_state->db;
    Texts& texts = m_state->texts;
    std::unordered_set<QString>& knownIds = m_state->knownIds;
    QString error;
    if (!db.prepare(&error) || !db.exec("BEGIN IMMEDIATE", &error))
        return Result::unreachable(error);
    bool ok = true;
    // In the order of the device-and-time index, a batch touches each index
    // page once instead of once per device at every turn.
    std::vector<const TrafficRow*> batch(rows.begin(), rows.end());
    std::stable_sort(batch.begin(), batch.end(),
                     [](const TrafficRow* a, const TrafficRow* b) { return a->id_dev < b->id_dev; });
    // The rows of one device come together: its runs are read once.
    SqliteBatchSums& sums = db.sums();
    std::vector<QString> newIds;
    const QString* device = nullptr;
    for (const TrafficRow* entry : batch) {
        if (!ok)
            break;
        const TrafficRow& row = *entry;
        const QByteArray& id = texts.utf8(row.id_dev);
        if (!device || *device != row.id_dev) {
            ok = (!device || sums.finishDevice(&error)) && sums.startDevice(id, &error);
            device = &row.id_dev;
            if (!ok)
                break;
        }
        const QByteArray& dt = texts.time(row.receivedMs);
        ok = db.insertTraffic(id, dt, row, texts.signType(row.sign_type), &error);
        if (ok)
            sums.add(row, dt, db.lastRowId());
        if (ok && !knownIds.count(row.id_dev)) {
            // Past the bound the set starts afresh: an identifier it forgot
            // costs one more INSERT OR IGNORE.
            if (knownIds.size() >= MaxKnownIds)
                knownIds.clear();
            ok = db.insertObject(id, &error);
            knownIds.insert(row.id_dev);
            newIds.push_back(row.id_dev);
        }
    }
    if (ok && (!device || sums.finishDevice(&error)) && db.exec("COMMIT", &error))
        return Result::stored();
    const int code = db.lastCode();
    QString ignored;
    db.exec("ROLLBACK", &ignored);
    db.checkpoint();
    // Rolled back: these identifiers are not in OBJECTS after all.
    for (const QString& id : newIds)
        knownIds.erase(id);
    return rowsAtFault(code) ? Result::refused(error) : Result::unreachable(error);
}

void SqliteTrafficStore::written(bool quiet)
{
    if (m_state->db)
        m_state->db->checkpointIfDue(quiet);
}
