#include "storage/traffic/trafficrecorder.h"

#include "base/settings.h"
#include "storage/traffic/trafficsettle.h"
#include "storage/sql/trafficstore.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Rows a store gathers wait at most this long plus the time of the write before them.
constexpr auto CommitInterval = std::chrono::milliseconds(TrafficRecorder::CommitIntervalMs);
// Pauses before trying a batch again that could not be stored.
constexpr auto FirstRetryPause = std::chrono::milliseconds(250);
constexpr auto LongestRetryPause = std::chrono::milliseconds(4000);
// Identifiers shared between queued rows; garbage may bring endless new ones.
constexpr qsizetype MaxSharedIds = 10000;

} // namespace

class TrafficRecorder::Worker
{
public:
    Worker(TrafficRecorder* owner, std::unique_ptr<TrafficStore> store, const QString& refusedFile, qint64 limit)
        : m_owner(owner), m_store(std::move(store)), m_refusedFile(refusedFile), m_codePage(Regional.codePage),
          m_limit(std::max<qint64>(limit, 1)), m_batching(m_store->batching()),
          m_due(m_batching.gather ? std::max<size_t>(m_batching.maxRows, 1) : 1)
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
            if (static_cast<qint64>(m_queue.size()) >= m_limit) {
                ++m_dropped;
                ++m_droppedInTrouble;
                return;
            }
            m_queue.push_back(std::move(row));
            // A store that gathers is woken by a full batch, another by the
            // first row; a busy worker comes back for the rows by itself.
            wake = m_batching.gather ? m_queue.size() >= m_due : m_queue.size() == 1;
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

    qint64 stored() const { return locked(m_stored); }
    qint64 dropped() const { return locked(m_dropped); }
    qint64 refused() const { return locked(m_refused); }

    qint64 failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_droppedInTrouble + (m_retryAt ? static_cast<qint64>(m_queue.size()) : 0);
    }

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
        TrafficSettle::yieldToIntake();
        loop();
        // The store's connection belongs to this thread.
        m_store.reset();
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_done.notify_all();
    }

    void loop()
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(m_mutex);
        auto pause = FirstRetryPause;
        for (;;) {
            // After a failure the next try waits for its pause unless asked for.
            const auto ready = [&] {
                return m_stop || m_flushWanted != m_flushDone || (!m_retryAt && m_queue.size() >= m_due);
            };
            const auto deadline = m_retryAt.value_or(Clock::now() + CommitInterval);
            if (m_retryAt || m_batching.gather)
                m_wake.wait_until(lock, deadline, ready);
            else
                m_wake.wait(lock, ready);
            const qint64 flushWanted = m_flushWanted;
            const bool asked = m_stop || flushWanted != m_flushDone;
            // Woken by a full batch, a gathering store writes full batches only:
            // the rest waits for the next one or the interval, instead of going
            // out in ever smaller batches while rows keep coming (each batch
            // costs about as much again for the index pages and run sums it touches).
            const bool fullOnly = m_batching.gather && !asked && !m_retryAt && Clock::now() < deadline;
            reportDropped();
            if (asked || !m_retryAt || Clock::now() >= *m_retryAt) {
                if (writeQueued(lock, fullOnly)) {
                    m_retryAt.reset();
                    pause = FirstRetryPause;
                } else if (m_stop) {
                    // Nothing is left to try again: what could not be stored at the end is lost.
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

    // Writes the queue in batches of at most the store's size until it is empty
    // (with fullOnly, until less than a full batch is left) or the database
    // cannot take a batch, which stays at the head of the queue.
    // Called with the mutex held; it is released while writing.
    bool writeQueued(std::unique_lock<std::mutex>& lock, bool fullOnly)
    {
        while (!m_queue.empty() && !(fullOnly && m_queue.size() < m_due)) {
            // The rows are written where they wait: the caller only appends,
            // which leaves the rows already queued in place.
            const size_t n = std::min(m_queue.size(), std::max<size_t>(m_batching.maxRows, 1));
            std::vector<const TrafficRow*> batch(n);
            for (size_t i = 0; i < n; ++i)
                batch[i] = &m_queue[i];
            lock.unlock();
            const TrafficSettle::Outcome outcome = TrafficSettle::write(*m_store, batch);
            const bool fileOk = TrafficSettle::keepRefused(m_refusedFile, m_codePage, outcome.refusals);
            lock.lock();
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(outcome.settled));
            m_stored += outcome.stored;
            if (!outcome.refusals.empty()) {
                m_refused += static_cast<qint64>(outcome.refusals.size());
                reportRefused(outcome.refusals.back().reason, fileOk);
            }
            m_done.notify_all();
            if (outcome.trouble) {
                report(*outcome.trouble);
                return false;
            }
            recovered();
            const bool quiet = m_queue.empty();
            lock.unlock();
            m_store->written(quiet);
            lock.lock();
        }
        return true;
    }

    // Called with the mutex held. Nothing is told while the owner is being destroyed.
    void reportDropped()
    {
        if (m_dropped == m_droppedReported || m_stop)
            return;
        m_droppedReported = m_dropped;
        emit m_owner->recorderError(
            TrafficSettle::troubleText(QStringLiteral("очередь полна, потеряно записей: %1").arg(m_dropped)));
    }

    // Called with the mutex held.
    void reportRefused(const QString& reason, bool fileOk)
    {
        if (m_stop)
            return;
        emit m_owner->recorderError(TrafficSettle::refusedText(m_refused, reason, m_refusedFile, fileOk));
    }

    // Called with the mutex held.
    void report(const QString& error)
    {
        m_trouble = true;
        if ((m_lastError && *m_lastError == error) || m_stop)
            return;
        m_lastError = error;
        emit m_owner->recorderError(TrafficSettle::troubleText(error));
    }

    // A batch was stored: the trouble is over. Called with the mutex held.
    void recovered()
    {
        // The next failure is news again.
        m_lastError.reset();
        const qint64 lost = std::exchange(m_droppedInTrouble, 0);
        if (!m_trouble)
            return;
        m_trouble = false;
        if (m_stop)
            return;
        emit m_owner->recorderOk();
        if (lost > 0 || m_refused > 0) {
            QStringList counts;
            if (m_dropped > 0)
                counts << QStringLiteral("не сохранено записей: %1").arg(m_dropped);
            if (m_refused > 0)
                counts << QStringLiteral("отвергнуто записей: %1").arg(m_refused);
            emit m_owner->recorderError(TrafficSettle::troubleText(counts.join(QStringLiteral(", "))));
        }
    }

    TrafficRecorder* m_owner;
    std::unique_ptr<TrafficStore> m_store;
    const QString m_refusedFile;
    const QByteArray m_codePage;
    const qint64 m_limit;
    const TrafficStore::Batching m_batching;
    const size_t m_due;   // queued rows that wake the worker
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<TrafficRow> m_queue;
    qint64 m_stored = 0;
    qint64 m_dropped = 0;
    qint64 m_droppedInTrouble = 0;
    qint64 m_droppedReported = 0;
    qint64 m_refused = 0;
    qint64 m_flushWanted = 0;
    qint64 m_flushDone = 0;
    // When a batch not stored is tried again; none while the database takes rows.
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    bool m_stop = false;
    bool m_finished = false;
    bool m_trouble = false;
    std::optional<QString> m_lastError;
    // Caller's thread only.
    QSet<QString> m_sharedIds;
};

QString TrafficRecorder::refusedFileName()
{
    return QStringLiteral("refused-traffic.txt");
}

TrafficRecorder::TrafficRecorder(std::unique_ptr<TrafficStore> store, const QString& refusedFile,
                                 qint64 maxQueuedRows, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<Worker>(this, std::move(store), refusedFile, maxQueuedRows))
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

qint64 TrafficRecorder::refusedRows() const
{
    return m_worker->refused();
}

qint64 TrafficRecorder::queuedRows() const
{
    return m_worker->queued();
}
