/*
 * Queues traffic rows from any thread and writes them to PSI_TRAFFIC from one worker thread that
 * owns a cloned connection. add() appends to a bounded deque under the mutex that the counters and
 * flush() share. The worker wakes each second, on a full batch, on flush or on stop, and sends up
 * to BatchRows rows. It does this in one transaction of multi-row INSERTs, plus OBJECTS entries
 * for device ids it has not yet stored. Rows leave the queue only once committed or refused by the
 * server; an unreachable server keeps them queued and retries with a growing delay. interrupt()
 * sets an atomic flag and cuts the live statement through PgLinkWatch.
 */
#include "storage/postgres/pgtrafficrecorder.h"

#include "storage/databaseerror.h"
#include "storage/postgres/pglinkwatch.h"
#include "storage/sql/sqltime.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace {

constexpr auto CommitInterval = std::chrono::milliseconds(1000);
// The retry delay doubles from RetryFirst up to RetryLongest: 500, 1000, 2000, 4000, then 5000 ms
// for every later try.
constexpr auto RetryFirst = std::chrono::milliseconds(500);
constexpr auto RetryLongest = std::chrono::milliseconds(5000);
// Rows per INSERT statement and per transaction.
constexpr size_t StatementRows = 500;
// One batch of 10000 rows is 20 INSERT statements of 500 rows each, all in one transaction.
constexpr size_t BatchRows = 10000;
// A statement of the recorder that has had no answer for this long is taken
// for a stalled link: the server ends its own statements within a minute, but
// only the statements that reach it.
constexpr auto StalledAfter = std::chrono::milliseconds(10000);

constexpr const char* TrafficColumns =
    "INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type) VALUES ";
constexpr const char* TrafficValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Each worker needs its own Qt connection name, so two recorders never share one. The counter
// starts the names at 1.
QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("orvek-pg-recorder-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// The statement that inserts n rows at once.
QString insertStatement(size_t n, const char* head, const char* values, const char* tail = "")
{
    // For n = 2 the text is the head, then two value groups joined by a comma, then the tail; the
    // bound values must then number n times the placeholders in one group.
    QString sql = QLatin1String(head);
    for (size_t i = 0; i < n; ++i) {
        if (i)
            sql += QLatin1Char(',');
        sql += QLatin1String(values);
    }
    return sql + QLatin1String(tail);
}

} // namespace

class PgTrafficRecorder::Worker
{
public:
    // The limit is clamped to at least 1, so a zero or negative limit still lets one row be
    // queued.
    Worker(PgTrafficRecorder* owner, const QSqlDatabase& connection, qsizetype limit)
        : m_owner(owner), m_limit(static_cast<size_t>(std::max<qsizetype>(limit, 1))),
          m_sourceName(connection.connectionName()), m_connectionName(nextConnectionName())
    {
        m_thread = std::thread([this] { run(); });
        // The worker copies the connection's settings before the caller may close it.
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_cloned; });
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
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            // A full queue drops the row. m_droppedChanged makes the loop take a pass even when
            // the queue is empty, so the drop gets reported.
            if (m_queue.size() >= m_limit) {
                ++m_dropped;
                m_droppedChanged = true;
                return;
            }
            m_queue.push_back(std::move(row));
            ++m_enqueued;
            // The worker is woken only when the queue reaches exactly BatchRows, which happens
            // once per crossing; smaller amounts wait for the one-second interval.
            wake = m_queue.size() == BatchRows;
        }
        if (wake)
            m_wake.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        // Rows added after this call raise m_enqueued but not the target, so a steady intake
        // cannot keep flush() waiting forever.
        const qint64 target = m_enqueued;
        const qint64 attempts = m_attempts;
        m_flushRequested = true;
        m_wake.notify_all();
        // A trouble ends the wait only once the server was tried after the request.
        m_done.wait(lock, [&] {
            return m_stored + m_failed >= target || m_finished || (m_trouble && m_attempts > attempts);
        });
    }

    void interrupt()
    {
        // The worker reads the atomic flag without the mutex; cut() makes a statement that is
        // blocked right now fail.
        m_interrupted = true;
        m_watch.cut();
    }

    qint64 stored() const { return locked(m_stored); }
    qint64 failed() const { return locked(m_failed); }
    qint64 dropped() const { return locked(m_dropped); }
    qint64 queued() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<qint64>(m_queue.size());
    }

private:
    // The value is copied under the mutex because the worker thread updates the counters.
    qint64 locked(const qint64& value) const
    {
        std::lock_guard lock(m_mutex);
        return value;
    }

    void run()
    {
        {
            // A connection belongs to the thread that makes it.
            QSqlDatabase db = QSqlDatabase::cloneDatabase(m_sourceName, m_connectionName);
            // A connection being made cannot be cut off: the shortest wait the
            // client library allows keeps the end of the program prompt.
            db.setConnectOptions(db.connectOptions() + QStringLiteral(";connect_timeout=2"));
            {
                std::lock_guard lock(m_mutex);
                m_cloned = true;
            }
            m_done.notify_all();
            loop(db);
            db.close();
        }
        // The inner block has already destroyed the local QSqlDatabase handle, so the connection
        // name can be removed while nothing uses it.
        QSqlDatabase::removeDatabase(m_connectionName);
        std::lock_guard lock(m_mutex);
        // flush() also stops waiting once the worker has ended.
        m_finished = true;
        m_done.notify_all();
    }

    void loop(QSqlDatabase& db)
    {
        auto retry = RetryFirst;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // While in trouble, a full queue does not wake the worker (see the predicate), so
            // retries keep to the backoff delay.
            const auto wait = m_trouble ? retry : CommitInterval;
            m_wake.wait_for(lock, wait, [&] {
                return m_stop || m_flushRequested || (!m_trouble && m_queue.size() >= BatchRows);
            });
            // When only drops are new, n is 0 and the pass counts as Stored, so recovered()
            // reports the dropped count.
            while (!m_queue.empty() || m_droppedChanged) {
                const size_t n = std::min(m_queue.size(), BatchRows);
                // Rows are only appended meanwhile, so the first n stay in place.
                std::vector<const TrafficRow*> batch(n);
                for (size_t i = 0; i < n; ++i)
                    batch[i] = &m_queue[i];
                m_droppedChanged = false;
                // Unlocking lets add() keep queuing during the write. push_back on a deque keeps
                // references to existing elements valid, which is why the batch holds pointers
                // rather than iterators.
                lock.unlock();
                QString error;
                const Outcome outcome = n ? write(db, batch, &error) : Outcome::Stored;
                lock.lock();
                // flush() compares this count with its snapshot to know whether the server was
                // tried after its request.
                ++m_attempts;
                if (outcome == Outcome::Unreachable) {
                    report(error);
                    // The break leaves the batch queued for the next try, after the doubled delay.
                    retry = std::min(retry * 2, RetryLongest);
                    break;
                }
                // A refused batch also leaves the queue and is counted as failed, so it is never
                // sent again.
                m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
                (outcome == Outcome::Stored ? m_stored : m_failed) += static_cast<qint64>(n);
                if (outcome == Outcome::Refused)
                    report(error);
                else
                    recovered();
                retry = RetryFirst;
                m_done.notify_all();
            }
            m_flushRequested = false;
            m_done.notify_all();
            // On stop the worker makes one more attempt. If the server is unreachable it returns
            // anyway, and the rows still queued go with the worker.
            if (m_stop && (m_queue.empty() || m_trouble))
                return;
        }
    }

    enum class Outcome { Stored, Refused, Unreachable };

    Outcome write(QSqlDatabase& db, const std::vector<const TrafficRow*>& batch, QString* error)
    {
        // Returning Unreachable keeps the batch queued, and the stop path then returns without
        // further tries.
        if (m_interrupted) {
            *error = QStringLiteral("запись прервана");
            return Outcome::Unreachable;
        }
        // After a close, the connection is reopened here on the next write.
        if (!db.isOpen() && !db.open()) {
            *error = serverText(db.lastError());
            return Outcome::Unreachable;
        }
        std::vector<QString> newIds;
        // BEGIN and COMMIT go through exec() like the inserts, so the link watch covers them as
        // well.
        bool ok = exec(db, QStringLiteral("BEGIN"), {}, error);
        for (size_t from = 0; ok && from < batch.size(); from += StatementRows) {
            const size_t n = std::min(StatementRows, batch.size() - from);
            QVariantList values;
            values.reserve(static_cast<qsizetype>(n * 10));
            for (size_t i = from; i < from + n; ++i) {
                const TrafficRow& row = *batch[i];
                values << row.id_dev << SqlTime::toText(QDateTime::fromMSecsSinceEpoch(row.receivedMs)) << row.cnt
                       << (row.valid ? 1 : 0) << row.sats << row.gsm << row.power << row.ext_power << row.event
                       << row.sign_type;
                // Collects each device id that is neither known nor already collected in this
                // batch, once, for the OBJECTS insert.
                if (!m_knownIds.count(row.id_dev) && std::find(newIds.begin(), newIds.end(), row.id_dev) == newIds.end())
                    newIds.push_back(row.id_dev);
            }
            ok = exec(db, insertStatement(n, TrafficColumns, TrafficValues), values, error);
        }
        if (ok && !newIds.empty()) {
            QVariantList ids(newIds.begin(), newIds.end());
            // ON CONFLICT DO NOTHING lets ids already present, for example from another
            // workstation, pass without failing the transaction.
            ok = exec(db, insertStatement(newIds.size(), "INSERT INTO OBJECTS(ID2) VALUES ", "(?)",
                                          " ON CONFLICT (ID2) DO NOTHING"),
                      ids, error);
        }
        if (ok && exec(db, QStringLiteral("COMMIT"), {}, error)) {
            // Ids become known only after the commit, so ids from a rolled-back batch are inserted
            // again next time.
            m_knownIds.insert(newIds.begin(), newIds.end());
            return Outcome::Stored;
        }
        // Only a data exception or an integrity violation (SQLSTATE classes 22
        // and 23) is a refusal of the rows themselves; a full disk, a cancel, a
        // deadlock or a lost link leave the batch to be tried again.
        const bool rowsAtFault = m_sqlState.startsWith(QLatin1String("22")) || m_sqlState.startsWith(QLatin1String("23"));
        QString ignored;
        // ROLLBACK followed by SELECT 1 shows the link still works. If either fails, the
        // connection is closed so the next write opens a new one.
        if (db.isOpen() && exec(db, QStringLiteral("ROLLBACK"), {}, &ignored)
            && exec(db, QStringLiteral("SELECT 1"), {}, &ignored))
            return rowsAtFault ? Outcome::Refused : Outcome::Unreachable;
        db.close();
        return Outcome::Unreachable;
    }

    bool exec(QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error)
    {
        if (m_interrupted) {
            *error = QStringLiteral("запись прервана");
            return false;
        }
        QSqlQuery query(db);
        bool ok = false;
        // Arming per statement gives each statement its own StalledAfter window instead of one
        // window for the whole batch.
        m_watch.arm(db);
        if (values.isEmpty()) {
            ok = query.exec(sql);
        } else if (query.prepare(sql)) {
            for (const QVariant& value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
        m_watch.disarm();
        if (!ok) {
            // write() reads this SQLSTATE to tell a refusal of the rows from a failure worth
            // retrying.
            m_sqlState = query.lastError().nativeErrorCode();
            *error = m_watch.cutOff() && !m_interrupted
                ? QStringLiteral("сервер не ответил за %1 с, соединение разорвано")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(StalledAfter).count())
                : serverText(query.lastError());
        }
        return ok;
    }

    // Called with the mutex held.
    void report(const QString& error)
    {
        // The same text as the last one is not emitted again, so a run of equal failures produces
        // one signal.
        m_trouble = true;
        QString text = QStringLiteral("Ошибка записи трафика: ") + error;
        if (m_dropped > 0)
            text += QStringLiteral(" (не сохранено записей: %1)").arg(m_dropped);
        if (m_lastError && *m_lastError == text)
            return;
        m_lastError = text;
        emit m_owner->recorderError(text);
    }

    // Called with the mutex held.
    void recovered()
    {
        // With drops on record, the dropped count is emitted instead of recorderOk. Trouble is
        // cleared so the worker waits CommitInterval again rather than the retry delay.
        if (m_dropped > 0) {
            // The dropped rows stay on the panel until the program ends.
            report(QStringLiteral("очередь была переполнена"));
            m_trouble = false;
            return;
        }
        // recorderOk is emitted only after an error was shown or trouble was set.
        if (m_trouble || m_lastError) {
            m_trouble = false;
            m_lastError.reset();
            emit m_owner->recorderOk();
        }
    }

    PgTrafficRecorder* m_owner;
    const size_t m_limit;
    const QString m_sourceName;
    const QString m_connectionName;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<TrafficRow> m_queue;
    // Counts every row ever accepted; flush() takes its target from it.
    qint64 m_enqueued = 0;
    qint64 m_stored = 0;
    qint64 m_failed = 0;
    qint64 m_dropped = 0;
    qint64 m_attempts = 0;
    // Set by a drop so the next loop pass reports it, even with an empty queue.
    bool m_droppedChanged = false;
    bool m_trouble = false;
    bool m_flushRequested = false;
    bool m_stop = false;
    bool m_finished = false;
    bool m_cloned = false;
    // The text last emitted, used to suppress repeats; it is reset when storing recovers.
    std::optional<QString> m_lastError;
    std::atomic<bool> m_interrupted{false};
    PgLinkWatch m_watch{StalledAfter};
    // Worker thread only.
    QString m_sqlState;   // of the last failed statement
    // Ids committed to OBJECTS by this worker; they are kept only for the life of the worker.
    std::unordered_set<QString> m_knownIds;
};

// The worker constructor blocks until its thread has cloned the connection.
PgTrafficRecorder::PgTrafficRecorder(const QSqlDatabase& connection, qsizetype queueLimit, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<Worker>(this, connection, queueLimit))
{
}

PgTrafficRecorder::~PgTrafficRecorder()
{
    // The worker tries once more to store what is queued before it stops.
    m_worker.reset();
}

void PgTrafficRecorder::add(TrafficRow&& row)
{
    m_worker->add(std::move(row));
}

void PgTrafficRecorder::flush()
{
    m_worker->flush();
}

qint64 PgTrafficRecorder::storedRows() const
{
    return m_worker->stored();
}

qint64 PgTrafficRecorder::failedRows() const
{
    return m_worker->failed();
}

qint64 PgTrafficRecorder::droppedRows() const
{
    return m_worker->dropped();
}

void PgTrafficRecorder::interrupt()
{
    m_worker->interrupt();
}

qint64 PgTrafficRecorder::queuedRows() const
{
    return m_worker->queued();
}
