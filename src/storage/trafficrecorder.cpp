/*
 * Queues accepted device records from the caller's thread and stores them on one worker thread
 * that has its own SQLite connection. add() only appends to a deque under the mutex, and it wakes
 * the worker once a full batch is waiting. Otherwise the worker wakes every second, drains the
 * whole queue in batches of up to BatchRows, and writes each batch as one transaction into
 * PSI_TRAFFIC, adding identifiers it has not seen to OBJECTS. Cumulative counts of queued, stored
 * and failed rows let flush() wait for exactly the rows queued before it. The destructor stops the
 * worker only after the queue is empty.
 */
#include "storage/trafficrecorder.h"

#include "storage/sqltime.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace {

// The longest a queued row waits before the worker writes it, when no flush, stop or full batch
// wakes the worker sooner.
constexpr auto CommitInterval = std::chrono::milliseconds(1000);
// A burst is written in pieces of this size, each one transaction.
constexpr size_t BatchRows = 5000;

constexpr const char* InsertTraffic =
    R"(INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)
       VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
// OR IGNORE lets the insert run for an identifier that is already in OBJECTS without failing the
// batch.
constexpr const char* InsertObject = R"(INSERT OR IGNORE INTO OBJECTS(ID2) VALUES(?))";

// Numbers the connection names, which Qt keeps process-wide, so each worker's connection gets a
// name of its own.
std::atomic<int> connectionSerial{0};
// Nice value of the worker thread on Linux; it is above the default, so the thread yields the
// processor to the rest of the program.
constexpr int WorkerNice = 10;

} // namespace

class TTrafficRecorder::Worker
{
public:
    Worker(TTrafficRecorder* owner, const QString& path) : m_owner(owner), m_path(path)
    {
        // The thread starts before the constructor returns and runs until the destructor sets
        // m_stop.
        m_thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so the worker's wait predicate cannot miss it between its check
            // and its sleep.
            m_stop = true;
        }
        m_wake.notify_all();
        // join returns only after loop() has drained the queue, so every row queued before
        // destruction is written or counted as failed.
        m_thread.join();
    }

    void add(TTrafficRow&& row)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(row));
            ++m_enqueued;
            // Smaller queues are left for the one-second wake, so a slow stream does not cost one
            // transaction per row.
            wake = m_queue.size() >= BatchRows;
        }
        if (wake)
            m_wake.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        // The target comes from the cumulative count, so rows that other threads queue after this
        // call do not lengthen the wait.
        const qint64 target = m_enqueued;
        m_flushRequested = true;
        m_wake.notify_all();
        // m_finished ends the wait if the worker has already left its loop, so flush cannot block
        // forever on a finished thread.
        m_done.wait(lock, [&] { return m_stored + m_failed >= target || m_finished; });
    }

    qint64 stored() const
    {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

    qint64 failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    void run()
    {
        // The intake and the relay server come first; rows wait in the queue meanwhile.
#ifdef Q_OS_LINUX
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WorkerNice);
#endif
        const QString name = QStringLiteral("orvek-traffic-%1").arg(++connectionSerial);
        {
            // The QSqlDatabase object lives in this block so that it is destroyed before
            // removeDatabase, which needs the connection no longer in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            QString openError;
            // When the file cannot be opened the loop still runs, and every batch is counted as
            // failed with this error text.
            if (db.open()) {
                QSqlQuery pragma(db);
                // WAL lets other connections read while batches are written; NORMAL syncs less
                // often, trading some durability on power loss for speed.
                pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
                pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            } else {
                openError = db.lastError().text();
            }
            loop(db, openError);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_done.notify_all();
    }

    void loop(QSqlDatabase& db, const QString& openError)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Returns after CommitInterval or as soon as the predicate holds; a wake with an empty
            // queue just passes through the drain.
            m_wake.wait_for(lock, CommitInterval,
                            [&] { return m_stop || m_flushRequested || m_queue.size() >= BatchRows; });
            while (!m_queue.empty()) {
                std::vector<TTrafficRow> batch;
                // Example: 12000 queued rows are written as batches of 5000, 5000 and 2000, each
                // in its own transaction.
                const size_t n = std::min(m_queue.size(), BatchRows);
                batch.reserve(n);
                for (size_t i = 0; i < n; ++i) {
                    batch.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
                // The mutex is released during the write so that add() is never held up by the
                // database.
                lock.unlock();
                QString error = openError;
                const bool ok = error.isEmpty() && write(db, batch, &error);
                lock.lock();
                (ok ? m_stored : m_failed) += static_cast<qint64>(batch.size());
                if (!ok)
                    report(error);
                m_done.notify_all();
            }
            // Cleared only after the queue is empty, so one flush drains everything queued by
            // then.
            m_flushRequested = false;
            m_done.notify_all();
            // Stop is checked after the drain, so rows queued before the destructor ran are still
            // written.
            if (m_stop)
                return;
        }
    }

    bool write(QSqlDatabase& db, const std::vector<TTrafficRow>& batch, QString* error)
    {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        QSqlQuery traffic(db);
        QSqlQuery object(db);
        bool ok = traffic.prepare(QLatin1String(InsertTraffic)) && object.prepare(QLatin1String(InsertObject));
        if (!ok)
            *error = (traffic.lastError().isValid() ? traffic.lastError() : object.lastError()).text();
        // Identifiers first seen in this batch; they join m_knownIds only after the commit, so a
        // rolled-back batch does not mark them as stored.
        std::unordered_set<QString> newIds;
        for (size_t i = 0; ok && i < batch.size(); ++i) {
            const TTrafficRow& row = batch[i];
            bindRow(traffic, row);
            ok = traffic.exec();
            if (!ok) {
                *error = traffic.lastError().text();
                break;
            }
            // A known identifier skips the OBJECTS insert, so each device costs that extra
            // statement at most once per worker.
            if (m_knownIds.count(row.id_dev) || newIds.count(row.id_dev))
                continue;
            object.bindValue(0, row.id_dev);
            ok = object.exec();
            if (!ok)
                *error = object.lastError().text();
            newIds.insert(row.id_dev);
        }
        if (!ok) {
            db.rollback();
            return false;
        }
        if (!db.commit()) {
            *error = db.lastError().text();
            db.rollback();
            return false;
        }
        m_knownIds.insert(newIds.begin(), newIds.end());
        return true;
    }

    void bindRow(QSqlQuery& query, const TTrafficRow& row)
    {
        query.bindValue(0, row.id_dev);
        query.bindValue(1, timeText(row.receivedMs));
        query.bindValue(2, row.cnt);
        query.bindValue(3, row.valid ? 1 : 0);
        query.bindValue(4, row.sats);
        query.bindValue(5, row.gsm);
        query.bindValue(6, row.power);
        query.bindValue(7, row.ext_power);
        query.bindValue(8, row.event);
        query.bindValue(9, row.sign_type);
    }

    // The canonical local text of a receive time. Converting to local time is
    // costly, and a burst has many rows per second, so each second is converted once.
    QString timeText(qint64 ms)
    {
        // Floor division keeps the millisecond part non-negative for times before the epoch: -1 ms
        // gives second -1 and remainder 999.
        const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        // The empty check covers the first call, when m_textSecond starts at 0 and would otherwise
        // match a row of second 0.
        if (second != m_textSecond || m_secondText.isEmpty()) {
            m_textSecond = second;
            // The converted text loses its last three characters and the row's own milliseconds
            // are appended, so every row of one second shares one conversion; for example, 1500 ms
            // converts second 1 and appends 500.
            m_secondText = SqlTime::toText(QDateTime::fromMSecsSinceEpoch(second * 1000)).chopped(3);
        }
        return m_secondText + QString::number(ms - second * 1000).rightJustified(3, QLatin1Char('0'));
    }

    // Called with the mutex held.
    void report(const QString& error)
    {
        // Only a change of error text is reported, so a database that keeps failing emits one
        // signal rather than one per batch.
        if (m_lastError && *m_lastError == error)
            return;
        m_lastError = error;
        // Emitted from the worker thread.
        emit m_owner->recorderError(QStringLiteral("Ошибка записи трафика: ") + error);
    }

    TTrafficRecorder* m_owner;
    QString m_path;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<TTrafficRow> m_queue;
    qint64 m_enqueued = 0;
    qint64 m_stored = 0;
    qint64 m_failed = 0;
    bool m_flushRequested = false;
    bool m_stop = false;
    bool m_finished = false;
    std::optional<QString> m_lastError;
    // Worker thread only: identifiers already in OBJECTS, the last second's text.
    std::unordered_set<QString> m_knownIds;
    qint64 m_textSecond = 0;
    QString m_secondText;
};

TTrafficRecorder::TTrafficRecorder(const QString& databasePath, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<Worker>(this, databasePath))
{
}

TTrafficRecorder::~TTrafficRecorder()
{
    // The worker writes what is queued before it stops.
    m_worker.reset();
}

void TTrafficRecorder::add(const TTrafficRow& row)
{
    // The copy is made on the caller's thread, and the queue then owns it.
    TTrafficRow copy = row;
    m_worker->add(std::move(copy));
}

void TTrafficRecorder::add(TTrafficRow&& row)
{
    m_worker->add(std::move(row));
}

void TTrafficRecorder::flush()
{
    m_worker->flush();
}

qint64 TTrafficRecorder::storedRows() const
{
    return m_worker->stored();
}

qint64 TTrafficRecorder::failedRows() const
{
    return m_worker->failed();
}
