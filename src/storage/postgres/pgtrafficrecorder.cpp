#include "storage/postgres/pgtrafficrecorder.h"

#include "storage/databaseerror.h"
#include "storage/postgres/pgcopy.h"

#include <QAtomicInt>
#include <QSqlError>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace {

constexpr auto RetryFirst = std::chrono::milliseconds(500);
constexpr auto RetryLongest = std::chrono::milliseconds(5000);
// The worker takes whatever waits, up to this many rows per transaction, as
// soon as it is free: a burst goes in few transactions, a trickle at once.
constexpr size_t BatchRows = 50000;

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("orvek-pg-recorder-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

class PgTrafficRecorder::Worker
{
public:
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
            if (m_queue.size() >= m_limit) {
                ++m_dropped;
                m_droppedChanged = true;
                return;
            }
            m_queue.push_back(std::move(row));
            ++m_enqueued;
            // A busy worker comes back for the rows by itself.
            wake = m_queue.size() == 1;
        }
        if (wake)
            m_wake.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const qint64 target = m_enqueued;
        const qint64 attempts = m_attempts;
        m_flushRequested = true;
        m_wake.notify_all();
        // A trouble ends the wait only once the server was tried after the request.
        m_done.wait(lock, [&] {
            return m_stored + m_failed >= target || m_finished || (m_trouble && m_attempts > attempts);
        });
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
            {
                std::lock_guard lock(m_mutex);
                m_cloned = true;
            }
            m_done.notify_all();
            loop(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_done.notify_all();
    }

    void loop(QSqlDatabase& db)
    {
        auto retry = RetryFirst;
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto ready = [&] { return m_stop || m_flushRequested || (!m_trouble && !m_queue.empty()); };
            if (m_trouble)
                m_wake.wait_for(lock, retry, ready);
            else
                m_wake.wait(lock, ready);
            while (!m_queue.empty() || m_droppedChanged) {
                const size_t n = std::min(m_queue.size(), m_batchLimit);
                // Rows are only appended meanwhile, so the first n stay in place.
                std::vector<const TrafficRow*> batch(n);
                for (size_t i = 0; i < n; ++i)
                    batch[i] = &m_queue[i];
                m_droppedChanged = false;
                lock.unlock();
                QString error;
                const Outcome outcome = n ? write(db, batch, &error) : Outcome::Stored;
                lock.lock();
                ++m_attempts;
                if (outcome == Outcome::Unreachable) {
                    report(error);
                    retry = std::min(retry * 2, RetryLongest);
                    break;
                }
                if (outcome == Outcome::Refused && n > 1) {
                    // Halved until the refused rows are alone; the others are stored.
                    m_batchLimit = n / 2;
                    continue;
                }
                m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
                if (outcome == Outcome::Refused) {
                    // Shown, but no trouble of the link: the next rows go at once.
                    ++m_failed;
                    report(error);
                    m_trouble = false;
                } else {
                    m_stored += static_cast<qint64>(n);
                    m_batchLimit = std::min(m_batchLimit * 2, BatchRows);
                    recovered();
                }
                retry = RetryFirst;
                m_done.notify_all();
            }
            m_flushRequested = false;
            m_done.notify_all();
            if (m_stop && (m_queue.empty() || m_trouble))
                return;
        }
    }

    enum class Outcome { Stored, Refused, Unreachable };

    Outcome write(QSqlDatabase& db, const std::vector<const TrafficRow*>& batch, QString* error)
    {
        if (!db.isOpen() && !db.open()) {
            *error = serverText(db.lastError());
            return Outcome::Unreachable;
        }
        QStringList newIds;
        std::unordered_set<QString> seen;
        for (const TrafficRow* row : batch) {
            if (!m_knownIds.count(row->id_dev) && seen.insert(row->id_dev).second)
                newIds << row->id_dev;
        }
        const PgCopy::Result result = PgCopy::writeTraffic(db, batch, newIds);
        *error = result.error;
        switch (result.outcome) {
        case PgCopy::Outcome::Stored:
            m_knownIds.insert(newIds.begin(), newIds.end());
            return Outcome::Stored;
        case PgCopy::Outcome::Refused:
            // Data and constraint errors are the rows' own; any other leaves
            // the batch queued for a later try.
            if (result.sqlState.startsWith(QLatin1String("22")) || result.sqlState.startsWith(QLatin1String("23")))
                return Outcome::Refused;
            return Outcome::Unreachable;
        case PgCopy::Outcome::Unreachable:
            break;
        }
        db.close();
        return Outcome::Unreachable;
    }

    // Called with the mutex held.
    void report(const QString& error)
    {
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
        if (m_dropped > 0) {
            // The dropped rows stay on the panel until the program ends.
            report(QStringLiteral("очередь была переполнена"));
            m_trouble = false;
            return;
        }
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
    qint64 m_enqueued = 0;
    qint64 m_stored = 0;
    qint64 m_failed = 0;
    qint64 m_dropped = 0;
    qint64 m_attempts = 0;
    size_t m_batchLimit = BatchRows;
    bool m_droppedChanged = false;
    bool m_trouble = false;
    bool m_flushRequested = false;
    bool m_stop = false;
    bool m_finished = false;
    bool m_cloned = false;
    std::optional<QString> m_lastError;
    // Worker thread only.
    std::unordered_set<QString> m_knownIds;
};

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

qint64 PgTrafficRecorder::queuedRows() const
{
    return m_worker->queued();
}
