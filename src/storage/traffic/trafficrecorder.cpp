#include "storage/traffic/trafficrecorder.h"

#include "storage/sql/sqltime.h"
#include "storage/sqlite/sqlitetrafficsums.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <unordered_set>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Rows wait at most this long plus the time of the write before them.
constexpr auto CommitInterval = std::chrono::milliseconds(TrafficRecorder::CommitIntervalMs);
// A burst is written in pieces of this size, each one transaction.
constexpr size_t BatchRows = 20000;
// Pauses before trying a refused batch again.
constexpr auto FirstRetryPause = std::chrono::milliseconds(250);
constexpr auto LongestRetryPause = std::chrono::milliseconds(4000);
// Log pages before a checkpoint: when the queue is empty, and in any case.
constexpr int QuietWalPages = 1000;
constexpr int MaxWalPages = 25000;
// The intake and the relay server come first; rows wait in the queue meanwhile.
// Not the lowest priority, though: starved on a busy machine, the worker would
// let more than a second of rows wait, all lost in a crash.
constexpr int WorkerNice = 10;
// Identifiers shared between queued rows; garbage may bring endless new ones.
constexpr qsizetype MaxSharedIds = 10000;
// Identifiers known to be in OBJECTS. Past the bound the set starts afresh:
// an identifier it forgot costs one more INSERT OR IGNORE.
constexpr size_t MaxKnownIds = 10000;

constexpr const char* InsertTraffic =
    R"(INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)
       VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
// A device learned from traffic has its identifier as its IMEI.
constexpr const char* InsertObject = R"(INSERT OR IGNORE INTO OBJECTS(ID, ID2) VALUES(?1, ?1))";
constexpr const char* LastTrafficId = "SELECT coalesce(max(id), 0) FROM PSI_TRAFFIC";

// The recorder's own connection. It writes through SQLite's interface itself:
// a burst has tens of thousands of rows a second, and binding through the Qt
// driver would cost the worker several times the insert itself.
class Connection
{
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        finalize();
        sqlite3_close(m_db);
    }

    bool open(const QString& path, int busyTimeoutMs, QString* error)
    {
        // The data module creates the file and its tables; the recorder only adds rows.
        const QByteArray name = QFile::encodeName(path);
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return fail(error);
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
        // The run sums are added once per batch (addSums) instead of by the
        // row trigger: a burst has many rows of each device.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        // Checkpoints (the only writes that wait for the disk) are left for quiet
        // moments; this hook replaces the automatic checkpoint after a commit.
        sqlite3_wal_hook(
            m_db,
            [](void* pages, sqlite3*, const char*, int walPages) {
                *static_cast<int*>(pages) = walPages;
                return SQLITE_OK;
            },
            &m_walPages);
        return exec("PRAGMA journal_mode = WAL", error) && exec("PRAGMA synchronous = NORMAL", error);
    }

    // Copies the log back into the database: when quiet and the log has grown,
    // or whenever it has grown very long.
    // After a refused batch: the log may have grown with what was rolled
    // back, and no commit would ever reach a checkpoint while every batch fails.
    void checkpoint()
    {
        if (!m_db)
            return;
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        m_walPages = 0;
    }

    void checkpointIfDue(bool quiet)
    {
        if (m_walPages >= MaxWalPages || (quiet && m_walPages >= QuietWalPages)) {
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            m_walPages = 0;
        }
    }

    // Prepared on first use, so that a table created later is still found.
    bool prepare(QString* error)
    {
        if (m_traffic && m_object && m_lastId && m_sums && m_events)
            return true;
        static const QByteArray addSums = TrafficSums::addRowsAfter().toUtf8();
        static const QByteArray addEvents = TrafficSums::addEventsAfter().toUtf8();
        if (sqlite3_prepare_v2(m_db, InsertTraffic, -1, &m_traffic, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, InsertObject, -1, &m_object, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, LastTrafficId, -1, &m_lastId, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, addSums.constData(), -1, &m_sums, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, addEvents.constData(), -1, &m_events, nullptr) != SQLITE_OK) {
            fail(error);
            finalize();
            return false;
        }
        return true;
    }

    // The id of the last traffic row, read inside the batch's transaction.
    bool lastTrafficId(sqlite3_int64* id, QString* error)
    {
        const int rc = sqlite3_step(m_lastId);
        *id = rc == SQLITE_ROW ? sqlite3_column_int64(m_lastId, 0) : 0;
        sqlite3_reset(m_lastId);
        return rc == SQLITE_ROW || fail(error);
    }

    // Adds the rows stored after row `after` to the sums of their runs.
    bool addSums(sqlite3_int64 after, QString* error)
    {
        sqlite3_bind_int64(m_sums, 1, after);
        sqlite3_bind_int64(m_events, 1, after);
        return step(m_sums, error) && step(m_events, error);
    }

    bool exec(const char* sql, QString* error)
    {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(error);
    }

    bool insertTraffic(const QByteArray& id, const QByteArray& dt, const TrafficRow& row, const QByteArray& signType,
                       QString* error)
    {
        sqlite3_stmt* s = m_traffic;
        sqlite3_bind_text(s, 1, id.constData(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, dt.constData(), static_cast<int>(dt.size()), SQLITE_STATIC);
        sqlite3_bind_int(s, 3, row.cnt);
        sqlite3_bind_int(s, 4, row.valid ? 1 : 0);
        sqlite3_bind_int(s, 5, row.sats);
        sqlite3_bind_int(s, 6, row.gsm);
        sqlite3_bind_double(s, 7, row.power);
        sqlite3_bind_double(s, 8, row.ext_power);
        sqlite3_bind_int(s, 9, row.event);
        sqlite3_bind_text(s, 10, signType.constData(), static_cast<int>(signType.size()), SQLITE_STATIC);
        return step(s, error);
    }

    bool insertObject(const QByteArray& id, QString* error)
    {
        sqlite3_bind_text(m_object, 1, id.constData(), static_cast<int>(id.size()), SQLITE_STATIC);
        return step(m_object, error);
    }

private:
    void finalize()
    {
        for (sqlite3_stmt** statement : {&m_traffic, &m_object, &m_lastId, &m_sums, &m_events}) {
            sqlite3_finalize(*statement);
            *statement = nullptr;
        }
    }

    bool step(sqlite3_stmt* s, QString* error)
    {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return rc == SQLITE_DONE || fail(error);
    }

    bool fail(QString* error)
    {
        *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        return false;
    }

    sqlite3* m_db = nullptr;
    int m_walPages = 0;
    sqlite3_stmt* m_traffic = nullptr;
    sqlite3_stmt* m_object = nullptr;
    sqlite3_stmt* m_lastId = nullptr;
    sqlite3_stmt* m_sums = nullptr;
    sqlite3_stmt* m_events = nullptr;
};

} // namespace

class TrafficRecorder::Worker
{
public:
    using Limits = TrafficRecorder::Limits;

    Worker(TrafficRecorder* owner, const QString& path, const Limits& limits)
        : m_owner(owner), m_path(path), m_limits(limits)
    {
        m_thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void add(TrafficRow&& row)
    {
        // Rows of one device share its identifier's text instead of a copy each.
        auto shared = m_sharedIds.constFind(row.id_dev);
        if (shared != m_sharedIds.constEnd()) {
            row.id_dev = *shared;
        } else {
            if (m_sharedIds.size() >= MaxSharedIds)
                m_sharedIds.clear();
            m_sharedIds.insert(row.id_dev);
        }
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            // While the database refuses rows the queue is bounded: the newest are dropped.
            if (static_cast<qint64>(m_queue.size()) >= m_limits.maxQueuedRows) {
                ++m_dropped;
                return;
            }
            m_queue.push_back(std::move(row));
            wake = m_queue.size() >= BatchRows;
        }
        if (wake)
            m_wake.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const qint64 wanted = ++m_flushWanted;
        m_wake.notify_all();
        m_done.wait(lock, [&] { return m_flushDone >= wanted || m_finished; });
    }

    qint64 stored() const
    {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

    qint64 failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_dropped + (m_retryAt ? static_cast<qint64>(m_queue.size()) : 0);
    }

    qint64 dropped() const
    {
        std::lock_guard lock(m_mutex);
        return m_dropped;
    }

private:
    void run()
    {
#ifdef Q_OS_LINUX
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WorkerNice);
#endif
        {
            Connection db;
            QString openError;
            if (!db.open(m_path, m_limits.busyTimeoutMs, &openError) && openError.isEmpty())
                openError = QStringLiteral("cannot open ") + m_path;
            loop(db, openError);
        }
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_done.notify_all();
    }

    void loop(Connection& db, const QString& openError)
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(m_mutex);
        auto pause = FirstRetryPause;
        for (;;) {
            // After a refusal the next try waits for its pause unless asked for.
            const Clock::time_point wakeAt = m_retryAt.value_or(Clock::now() + CommitInterval);
            m_wake.wait_until(lock, wakeAt, [&] {
                return m_stop || m_flushWanted != m_flushDone || (!m_retryAt && m_queue.size() >= BatchRows);
            });
            const qint64 flushWanted = m_flushWanted;
            const bool asked = m_stop || flushWanted != m_flushDone;
            if (asked || !m_retryAt || Clock::now() >= *m_retryAt) {
                if (writeQueued(db, openError, lock)) {
                    m_retryAt.reset();
                    pause = FirstRetryPause;
                } else if (m_stop) {
                    // Nothing is left to try again: what the database refused at the end is lost.
                    m_dropped += static_cast<qint64>(m_queue.size());
                    m_queue.clear();
                } else {
                    m_retryAt = Clock::now() + pause;
                    pause = std::min(2 * pause, LongestRetryPause);
                }
            }
            reportDropped();
            m_flushDone = flushWanted;
            m_done.notify_all();
            if (m_stop)
                return;
        }
    }

    // Writes the queue in batches of at most BatchRows until it is empty or a
    // batch is refused; a refused batch stays at the head of the queue.
    // Called with the mutex held; it is released while writing.
    bool writeQueued(Connection& db, const QString& openError, std::unique_lock<std::mutex>& lock)
    {
        while (!m_queue.empty()) {
            // The rows are written where they wait: the caller only appends,
            // which leaves the rows already queued in place.
            const size_t n = std::min(m_queue.size(), BatchRows);
            std::vector<const TrafficRow*> batch(n);
            for (size_t i = 0; i < n; ++i)
                batch[i] = &m_queue[i];
            lock.unlock();
            QString error = openError;
            const bool ok = error.isEmpty() && write(db, batch, &error);
            lock.lock();
            if (!ok) {
                report(error);
                lock.unlock();
                db.checkpoint();
                lock.lock();
                return false;
            }
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
            m_stored += static_cast<qint64>(n);
            // The next refusal is news again.
            m_lastError.reset();
            m_done.notify_all();
            const bool quiet = m_queue.empty();
            lock.unlock();
            db.checkpointIfDue(quiet);
            lock.lock();
        }
        return true;
    }

    bool write(Connection& db, std::vector<const TrafficRow*>& batch, QString* error)
    {
        sqlite3_int64 lastId = 0;
        if (!db.prepare(error) || !db.exec("BEGIN IMMEDIATE", error))
            return false;
        bool ok = db.lastTrafficId(&lastId, error);
        // In the order of the device-and-time index, a batch touches each index
        // page once instead of once per device at every turn.
        std::stable_sort(batch.begin(), batch.end(),
                         [](const TrafficRow* a, const TrafficRow* b) { return a->id_dev < b->id_dev; });
        std::vector<QString> newIds;
        for (const TrafficRow* entry : batch) {
            if (!ok)
                break;
            const TrafficRow& row = *entry;
            const QByteArray& id = utf8(row.id_dev);
            ok = db.insertTraffic(id, timeText(row.receivedMs), row, signTypeText(row.sign_type), error);
            if (ok && !m_knownIds.count(row.id_dev)) {
                if (m_knownIds.size() >= MaxKnownIds)
                    m_knownIds.clear();
                ok = db.insertObject(id, error);
                m_knownIds.insert(row.id_dev);
                newIds.push_back(row.id_dev);
            }
        }
        if (ok && db.addSums(lastId, error) && db.exec("COMMIT", error))
            return true;
        QString ignored;
        db.exec("ROLLBACK", &ignored);
        // Rolled back: these identifiers are not in OBJECTS after all.
        for (const QString& id : newIds)
            m_knownIds.erase(id);
        return false;
    }

    const QByteArray& utf8(const QString& id)
    {
        auto it = m_utf8Ids.find(id);
        if (it == m_utf8Ids.end()) {
            if (m_utf8Ids.size() >= MaxSharedIds)
                m_utf8Ids.clear();
            it = m_utf8Ids.insert(id, id.toUtf8());
        }
        return *it;
    }

    const QByteArray& signTypeText(const QString& tag)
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
    const QByteArray& timeText(qint64 ms)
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

    // Called with the mutex held. Nothing is told while the owner is being destroyed.
    void reportDropped()
    {
        if (m_dropped == m_droppedReported || m_stop)
            return;
        m_droppedReported = m_dropped;
        emit m_owner->recorderError(
            QStringLiteral("Ошибка записи трафика: очередь полна, потеряно записей: %1").arg(m_dropped));
    }

    // Called with the mutex held.
    void report(const QString& error)
    {
        if ((m_lastError && *m_lastError == error) || m_stop)
            return;
        m_lastError = error;
        emit m_owner->recorderError(QStringLiteral("Ошибка записи трафика: ") + error);
    }

    TrafficRecorder* m_owner;
    QString m_path;
    Limits m_limits;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<TrafficRow> m_queue;
    qint64 m_stored = 0;
    qint64 m_dropped = 0;
    qint64 m_droppedReported = 0;
    qint64 m_flushWanted = 0;
    qint64 m_flushDone = 0;
    // When a refused batch is tried again; none while the database takes rows.
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    bool m_stop = false;
    bool m_finished = false;
    std::optional<QString> m_lastError;
    // Caller's thread only.
    QSet<QString> m_sharedIds;
    // Worker thread only.
    std::unordered_set<QString> m_knownIds;
    QHash<QString, QByteArray> m_utf8Ids;
    QString m_lastTag;
    QByteArray m_lastTagUtf8;
    qint64 m_textSecond = 0;
    QByteArray m_secondText;
    QByteArray m_timeText;
};

TrafficRecorder::TrafficRecorder(const QString& databasePath, QObject* parent)
    : TrafficRecorder(databasePath, Limits(), parent)
{
}

TrafficRecorder::TrafficRecorder(const QString& databasePath, const Limits& limits, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<Worker>(this, databasePath, limits))
{
}

TrafficRecorder::~TrafficRecorder()
{
    // The worker writes what is queued before it stops.
    m_worker.reset();
}

void TrafficRecorder::add(const TrafficRow& row)
{
    TrafficRow copy = row;
    m_worker->add(std::move(copy));
}

void TrafficRecorder::add(TrafficRow&& row)
{
    m_worker->add(std::move(row));
}

void TrafficRecorder::flush()
{
    m_worker->flush();
}

qint64 TrafficRecorder::storedRows() const
{
    return m_worker->stored();
}

qint64 TrafficRecorder::failedRows() const
{
    return m_worker->failed();
}

qint64 TrafficRecorder::droppedRows() const
{
    return m_worker->dropped();
}
