#include "storage/traffic/trafficspool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <functional>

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

QString text(sqlite3_stmt* statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

} // namespace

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
        const bool busy = m_db && (sqlite3_errcode(m_db) == SQLITE_BUSY || sqlite3_errcode(m_db) == SQLITE_LOCKED);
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
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK)
        return fail(error);
    // The writer and the forwarder take turns at the file.
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    // FULL: a commit is on the disk before append() returns, so a power cut
    // loses nothing appended.
    return exec("PRAGMA journal_mode = WAL", error) && exec("PRAGMA synchronous = FULL", error)
        && takeIdentity(machine, error) && prepare(&m_insert, Insert, error) && prepare(&m_read, Read, error) && prepare(&m_remove, Remove, error)
        && prepare(&m_bounds, Bounds, error);
}

// The spool's identity, made anew in a new file or on another machine; in one
// transaction, so that the writer and the forwarder opening at once agree.
bool TrafficSpool::takeIdentity(const QByteArray& machine, QString* error)
{
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    const bool rowsHaveOrigin = exec(Schema, error) && exec(Identities, error)
        && sqlite3_table_column_metadata(m_db, nullptr, "spool", "origin", nullptr, nullptr, nullptr, nullptr, nullptr)
            == SQLITE_OK;
    bool ok = (rowsHaveOrigin || exec(RowIdentity, error)) && (latestIdentity(machine) || fail(error));
    if (ok && m_originKey == 0) {
        const QByteArray made = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        ok = (step(AddIdentity,
                   [&](sqlite3_stmt* st) {
                       sqlite3_bind_text(st, 1, made.constData(), static_cast<int>(made.size()), SQLITE_TRANSIENT);
                       sqlite3_bind_blob(st, 2, machine.constData(), static_cast<int>(machine.size()), SQLITE_TRANSIENT);
                   })
              && latestIdentity(machine) && m_originKey > 0)
            || fail(error);
    }
    if (ok && !rowsHaveOrigin)
        ok = step(OlderRows, [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, m_originKey); }) || fail(error);
    if (ok && exec("COMMIT", error))
        return true;
    exec("ROLLBACK", nullptr);
    return false;
}

// The newest identity when it was made on this machine; none (0) otherwise.
bool TrafficSpool::latestIdentity(const QByteArray& machine)
{
    m_originKey = 0;
    return step(LatestIdentity, nullptr, [&](sqlite3_stmt* st) {
        const QByteArray madeOn(static_cast<const char*>(sqlite3_column_blob(st, 2)), sqlite3_column_bytes(st, 2));
        if (madeOn != machine)
            return;
        m_originKey = sqlite3_column_int64(st, 0);
        m_origin = text(st, 1);
    });
}

// Runs a statement of the set-up to its end: bind sets its parameters, each row goes to row.
bool TrafficSpool::step(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                        const std::function<void(sqlite3_stmt*)>& row)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    if (bind)
        bind(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (row)
            row(statement);
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

void TrafficSpool::close()
{
    for (sqlite3_stmt** statement : {&m_insert, &m_read, &m_remove, &m_bounds}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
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
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    for (const TrafficRow* each : rows) {
        const TrafficRow& row = *each;
        const QByteArray id = row.id_dev.toUtf8();
        const QByteArray sign = row.sign_type.toUtf8();
        sqlite3_bind_text(m_insert, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insert, 2, row.receivedMs);
        sqlite3_bind_int(m_insert, 3, row.cnt);
        sqlite3_bind_int(m_insert, 4, row.valid ? 1 : 0);
        sqlite3_bind_int(m_insert, 5, row.sats);
        sqlite3_bind_int(m_insert, 6, row.gsm);
        sqlite3_bind_double(m_insert, 7, row.power);
        sqlite3_bind_double(m_insert, 8, row.ext_power);
        sqlite3_bind_int(m_insert, 9, row.event);
        sqlite3_bind_text(m_insert, 10, sign.constData(), static_cast<int>(sign.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insert, 11, m_originKey);
        const int rc = sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        if (rc != SQLITE_DONE) {
            fail(error);
            exec("ROLLBACK", nullptr);
            return false;
        }
    }
    if (exec("COMMIT", error))
        return true;
    exec("ROLLBACK", nullptr);
    return false;
}

bool TrafficSpool::read(qint64 after, size_t n, std::vector<Entry>* entries, QString* error)
{
    entries->clear();
    if (!m_db)
        return fail(error);
    sqlite3_bind_int64(m_read, 1, after);
    sqlite3_bind_int64(m_read, 2, static_cast<sqlite3_int64>(n));
    int rc;
    while ((rc = sqlite3_step(m_read)) == SQLITE_ROW) {
        Entry entry;
        entry.id = sqlite3_column_int64(m_read, 0);
        TrafficRow& row = entry.row;
        row.id_dev = text(m_read, 1);
        row.receivedMs = sqlite3_column_int64(m_read, 2);
        row.cnt = sqlite3_column_int(m_read, 3);
        row.valid = sqlite3_column_int(m_read, 4) != 0;
        row.sats = sqlite3_column_int(m_read, 5);
        row.gsm = sqlite3_column_int(m_read, 6);
        row.power = sqlite3_column_double(m_read, 7);
        row.ext_power = sqlite3_column_double(m_read, 8);
        row.event = sqlite3_column_int(m_read, 9);
        row.sign_type = text(m_read, 10);
        // Rows of one identity share its text.
        const QByteArrayView origin(reinterpret_cast<const char*>(sqlite3_column_text(m_read, 11)),
                                    sqlite3_column_bytes(m_read, 11));
        if (origin != m_readOrigin) {
            m_readOrigin = origin.toByteArray();
            m_readOriginText = QString::fromUtf8(m_readOrigin);
        }
        row.origin = m_readOriginText;
        row.spoolId = entry.id;
        entries->push_back(std::move(entry));
    }
    sqlite3_reset(m_read);
    if (rc != SQLITE_DONE) {
        entries->clear();
        return fail(error);
    }
    return true;
}

bool TrafficSpool::removeThrough(qint64 id, QString* error)
{
    if (!m_db)
        return fail(error);
    sqlite3_bind_int64(m_remove, 1, id);
    const int rc = sqlite3_step(m_remove);
    sqlite3_reset(m_remove);
    return rc == SQLITE_DONE || fail(error);
}

qint64 TrafficSpool::count(QString* error)
{
    if (!m_db) {
        fail(error);
        return -1;
    }
    qint64 n = -1;
    if (sqlite3_step(m_bounds) == SQLITE_ROW) {
        n = sqlite3_column_type(m_bounds, 0) == SQLITE_NULL
            ? 0
            : sqlite3_column_int64(m_bounds, 1) - sqlite3_column_int64(m_bounds, 0) + 1;
    } else {
        fail(error);
    }
    sqlite3_reset(m_bounds);
    return n;
}

qint64 TrafficSpool::usedBytes()
{
    const auto pragma = [this](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        qint64 value = 0;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    return (pragma("PRAGMA page_count") - pragma("PRAGMA freelist_count")) * pragma("PRAGMA page_size");
}

bool TrafficSpool::exec(const char* sql, QString* error)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(error);
}

bool TrafficSpool::prepare(sqlite3_stmt** statement, const char* sql, QString* error)
{
    return sqlite3_prepare_v2(m_db, sql, -1, statement, nullptr) == SQLITE_OK || fail(error);
}

bool TrafficSpool::fail(QString* error)
{
    if (error)
        *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("накопитель не открыт");
    return false;
}
