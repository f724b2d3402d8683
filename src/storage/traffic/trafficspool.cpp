#include "storage/traffic/trafficspool.h"

#include "storage/sql/programstamp.h"
#include "storage/sqlite/sqlitehandle.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <utility>
#include <vector>

#include <sqlite3.h>

namespace {

constexpr int BusyTimeoutMs = 5000;

// Ids are never used twice, so a reader that goes on after the last id it
// took never passes over rows appended after the spool ran empty.
constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS spool(id INTEGER PRIMARY KEY AUTOINCREMENT, id_dev TEXT NOT NULL, received INTEGER NOT NULL, "
    "cnt INTEGER, valid INTEGER, sats INTEGER, gsm INTEGER, power REAL, ext_power REAL, event INTEGER, sign_type TEXT)";
// The identities the rows were appended under, the newest last.
constexpr const char* Identities =
    "CREATE TABLE IF NOT EXISTS origin(key INTEGER PRIMARY KEY, origin TEXT NOT NULL, machine BLOB NOT NULL)";
constexpr const char* LatestIdentity = "SELECT key, origin, machine FROM origin ORDER BY key DESC LIMIT 1";
constexpr const char* AddIdentity = "INSERT INTO origin(origin, machine) VALUES (?, ?)";
// A spool of an earlier version holds rows without an identity: they get the first one.
constexpr const char* RowIdentity = "ALTER TABLE spool ADD COLUMN origin INTEGER";
constexpr const char* OlderRows = "UPDATE spool SET origin = ? WHERE origin IS NULL";
constexpr const char* Insert =
    "INSERT INTO spool(id_dev, received, cnt, valid, sats, gsm, power, ext_power, event, sign_type, origin) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* Read =
    "SELECT s.id, s.id_dev, s.received, s.cnt, s.valid, s.sats, s.gsm, s.power, s.ext_power, s.event, s.sign_type, "
    "o.origin FROM spool s JOIN origin o ON o.key = s.origin WHERE s.id > ? ORDER BY s.id LIMIT ?";
constexpr const char* Remove = "DELETE FROM spool WHERE id <= ?";
// Rows leave only from the oldest end, so the ids still held are one unbroken
// range; each bound alone is a look-up, a count(*) would read every row.
constexpr const char* Bounds = "SELECT (SELECT min(id) FROM spool), (SELECT max(id) FROM spool)";

} // namespace

// The connection and the statements used at every batch; the statements
// are finalized before the handle closes.
struct TrafficSpool::Db
{
    SqliteHandle handle;
    SqliteStatement insert;
    SqliteStatement read;
    SqliteStatement remove;
    SqliteStatement bounds;
};

TrafficSpool::TrafficSpool() = default;

TrafficSpool::~TrafficSpool()
{
    close();
}

QByteArray TrafficSpool::machineId()
{
    return QSysInfo::machineUniqueId();
}

bool TrafficSpool::open(const QString& path, qint64 limitBytes, QString* error, const QByteArray& machine)
{
    // The writer and the forwarder open the spool at once. Making a new file WAL
    // needs a lock that the busy timeout does not wait for when waiting could
    // deadlock, so the set-up is tried again for as long as that timeout.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (setUp(path, limitBytes, machine, error))
            return true;
        const bool busy = m_db && m_db->handle.busy();
        close();
        if (!busy || waited.elapsed() >= BusyTimeoutMs)
            break;
        QThread::msleep(10);
    }
    if (error)
        *error = QStringLiteral("Накопитель трафика %1: %2").arg(path, *error);
    return false;
}

bool TrafficSpool::setUp(const QString& path, qint64 limitBytes, const QByteArray& machine, QString* error)
{
    close();
    m_limit = limitBytes;
    m_full = false;
    m_db = std::make_unique<Db>();
    SqliteHandle& db = m_db->handle;
    // The writer and the forwarder take turns at the file. FULL: a commit is
    // on the disk before append() returns, so a power cut loses nothing appended.
    return db.open(path, {true, BusyTimeoutMs, "FULL"}, error) && takeIdentity(machine, error)
        && recordWriter(error) && db.prepare(m_db->insert, Insert, error) && db.prepare(m_db->read, Read, error)
        && db.prepare(m_db->remove, Remove, error) && db.prepare(m_db->bounds, Bounds, error);
}

// The versions of the program that wrote to the spool.
bool TrafficSpool::recordWriter(QString* error)
{
    const QByteArray create = ProgramStamp::createStatement().toUtf8();
    const QByteArray record = ProgramStamp::recordStatement().toUtf8();
    std::vector<std::pair<QByteArray, QByteArray>> values;   // placeholder, value
    for (const SqlParams::Param& param : ProgramStamp::recordParams())
        values.emplace_back(':' + param.name.toUtf8(), param.value.toString().toUtf8());
    const auto bind = [&](sqlite3_stmt* st) {
        for (const auto& [name, value] : values)
            sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, name.constData()), value.constData(),
                              static_cast<int>(value.size()), SQLITE_STATIC);
    };
    return m_db->handle.exec(create.constData(), error) && m_db->handle.each(record.constData(), bind, nullptr, error);
}

// The spool's identity, made anew in a new file or on another machine; in one
// transaction, so that the writer and the forwarder opening at once agree.
bool TrafficSpool::takeIdentity(const QByteArray& machine, QString* error)
{
    SqliteHandle& db = m_db->handle;
    if (!db.exec("BEGIN IMMEDIATE", error))
        return false;
    const bool rowsHaveOrigin = db.exec(Schema, error) && db.exec(Identities, error)
        && sqlite3_table_column_metadata(db.get(), nullptr, "spool", "origin", nullptr, nullptr, nullptr, nullptr,
                                         nullptr)
            == SQLITE_OK;
    bool ok = (rowsHaveOrigin || db.exec(RowIdentity, error)) && latestIdentity(machine, error);
    if (ok && m_originKey == 0) {
        const QByteArray made = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        ok = db.each(
                 AddIdentity,
                 [&](sqlite3_stmt* st) {
                     sqlite3_bind_text(st, 1, made.constData(), static_cast<int>(made.size()), SQLITE_STATIC);
                     sqlite3_bind_blob(st, 2, machine.constData(), static_cast<int>(machine.size()), SQLITE_STATIC);
                 },
                 nullptr, error)
            && latestIdentity(machine, error) && (m_originKey > 0 || db.fail(error));
    }
    if (ok && !rowsHaveOrigin)
        ok = db.each(OlderRows, [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, m_originKey); }, nullptr, error);
    if (ok && db.exec("COMMIT", error))
        return true;
    db.exec("ROLLBACK", nullptr);
    return false;
}

// The newest identity when it was made on this machine; none (0) otherwise.
bool TrafficSpool::latestIdentity(const QByteArray& machine, QString* error)
{
    m_originKey = 0;
    return m_db->handle.each(LatestIdentity, nullptr, [&](sqlite3_stmt* st) {
        const QByteArray madeOn(static_cast<const char*>(sqlite3_column_blob(st, 2)), sqlite3_column_bytes(st, 2));
        if (madeOn != machine)
            return;
        m_originKey = sqlite3_column_int64(st, 0);
        m_origin = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                     sqlite3_column_bytes(st, 1));
    }, error);
}

void TrafficSpool::close()
{
    m_db.reset();
}

bool TrafficSpool::append(std::span<const TrafficRow* const> rows, QString* error)
{
    if (rows.empty())
        return true;
    if (!m_db)
        return fail(error);
    const qint64 used = usedBytes();
    m_full = used >= m_limit;
    if (m_full) {
        if (error)
            *error = QStringLiteral("Накопитель трафика заполнен (%1 МБ из %2 МБ): записи не сохраняются, "
                                    "пока сервер их не примет")
                         .arg(used / (1024 * 1024))
                         .arg(m_limit / (1024 * 1024));
        return false;
    }
    SqliteHandle& db = m_db->handle;
    SqliteStatement& insert = m_db->insert;
    if (!db.exec("BEGIN IMMEDIATE", error))
        return false;
    for (const TrafficRow* each : rows) {
        const TrafficRow& row = *each;
        const QByteArray id = row.id_dev.toUtf8();
        const QByteArray sign = row.sign_type.toUtf8();
        bindTrafficRow(insert.get(), row, id, sign);
        sqlite3_bind_int64(insert.get(), 11, m_originKey);
        if (!insert.run()) {
            db.fail(error);
            db.exec("ROLLBACK", nullptr);
            return false;
        }
    }
    if (db.exec("COMMIT", error))
        return true;
    db.exec("ROLLBACK", nullptr);
    return false;
}

bool TrafficSpool::read(qint64 after, size_t n, std::vector<Entry>* entries, QString* error)
{
    entries->clear();
    if (!m_db)
        return fail(error);
    SqliteStatement& read = m_db->read;
    sqlite3_stmt* st = read.get();
    sqlite3_bind_int64(st, 1, after);
    sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(n));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Entry entry;
        entry.id = sqlite3_column_int64(st, 0);
        TrafficRow& row = entry.row;
        row.id_dev = read.text(1);
        row.receivedMs = sqlite3_column_int64(st, 2);
        row.cnt = sqlite3_column_int(st, 3);
        row.valid = sqlite3_column_int(st, 4) != 0;
        row.sats = sqlite3_column_int(st, 5);
        row.gsm = sqlite3_column_int(st, 6);
        row.power = sqlite3_column_double(st, 7);
        row.ext_power = sqlite3_column_double(st, 8);
        row.event = sqlite3_column_int(st, 9);
        row.sign_type = read.text(10);
        // Rows of one identity share its text.
        const QByteArrayView origin(reinterpret_cast<const char*>(sqlite3_column_text(st, 11)),
                                    sqlite3_column_bytes(st, 11));
        if (origin != m_readOrigin) {
            m_readOrigin = origin.toByteArray();
            m_readOriginText = QString::fromUtf8(m_readOrigin);
        }
        row.origin = m_readOriginText;
        row.spoolId = entry.id;
        entries->push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) {
        fail(error);
        read.reset();
        entries->clear();
        return false;
    }
    read.reset();
    return true;
}

bool TrafficSpool::removeThrough(qint64 id, QString* error)
{
    if (!m_db)
        return fail(error);
    sqlite3_bind_int64(m_db->remove.get(), 1, id);
    return m_db->remove.run() || fail(error);
}

qint64 TrafficSpool::count(QString* error)
{
    if (!m_db) {
        fail(error);
        return -1;
    }
    sqlite3_stmt* st = m_db->bounds.get();
    qint64 n = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_type(st, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(st, 1) - sqlite3_column_int64(st, 0) + 1;
    else
        fail(error);
    m_db->bounds.reset();
    return n;
}

qint64 TrafficSpool::usedBytes()
{
    const auto pragma = [this](const char* sql) {
        qint64 value = 0;
        m_db->handle.each(sql, nullptr, [&](sqlite3_stmt* st) { value = sqlite3_column_int64(st, 0); }, nullptr);
        return value;
    };
    return (pragma("PRAGMA page_count") - pragma("PRAGMA freelist_count")) * pragma("PRAGMA page_size");
}

bool TrafficSpool::fail(QString* error)
{
    if (m_db)
        return m_db->handle.fail(error);
    if (error)
        *error = QStringLiteral("накопитель не открыт");
    return false;
}
