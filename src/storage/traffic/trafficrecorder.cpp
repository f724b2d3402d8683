#include "storage/traffic/trafficrecorder.h"

#include "base/codepage.h"
#include "base/settings.h"
#include "storage/sql/sqltime.h"
#include "storage/traffic/trafficstore.h"

#include <QDateTime>
#include <QFile>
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
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Rows wait at most this long plus the time of the write before them.
constexpr auto CommitInterval = std::chrono::milliseconds(TrafficRecorder::CommitIntervalMs);
// A burst is written in pieces of this size, each one transaction.
constexpr size_t BatchRows = 20000;
// Pauses before trying a batch again that could not be stored.
constexpr auto FirstRetryPause = std::chrono::milliseconds(250);
constexpr auto LongestRetryPause = std::chrono::milliseconds(4000);
// The intake and the relay server come first; rows wait in the queue meanwhile.
// Not the lowest priority, though: starved on a busy machine, the worker would
// let more than a second of rows wait, all lost in a crash.
constexpr int WorkerNice = 10;
// Identifiers shared between queued rows; garbage may bring endless new ones.
constexpr qsizetype MaxSharedIds = 10000;

const QString ErrorPrefix = QStringLiteral("Ошибка записи трафика: ");

// A row the database refused, with its reason.
struct Refusal
{
    const TrafficRow* row;
    QString reason;
};

// One line of the refused file: the row's receive time and fields, then the reason.
QString refusedLine(const Refusal& refusal)
{
    const TrafficRow& r = *refusal.row;
    QString reason = refusal.reason;
    reason.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;%8;%9;%10;%11\r\n")
        .arg(SqlTime::toText(QDateTime::fromMSecsSinceEpoch(r.receivedMs)), r.id_dev)
        .arg(r.cnt)
        .arg(r.valid ? 1 : 0)
        .arg(r.sats)
        .arg(r.gsm)
        .arg(r.power)
        .arg(r.ext_power)
        .arg(r.event)
        .arg(r.sign_type, reason.trimmed());
}

} // namespace

class TrafficRecorder::Worker
{
public:
    Worker(TrafficRecorder* owner, std::unique_ptr<TrafficStore> store, const QString& refusedFile, qint64 limit)
        : m_owner(owner), m_store(std::move(store)), m_refusedFile(refusedFile), m_codePage(Regional.codePage),
          m_limit(std::max<qint64>(limit, 1))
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
#ifdef Q_OS_LINUX
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WorkerNice);
#endif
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
            const Clock::time_point wakeAt = m_retryAt.value_or(Clock::now() + CommitInterval);
            m_wake.wait_until(lock, wakeAt, [&] {
                return m_stop || m_flushWanted != m_flushDone || (!m_retryAt && m_queue.size() >= BatchRows);
            });
            const qint64 flushWanted = m_flushWanted;
            const bool asked = m_stop || flushWanted != m_flushDone;
            reportDropped();
            if (asked || !m_retryAt || Clock::now() >= *m_retryAt) {
                if (writeQueued(lock)) {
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

    // Writes the queue in batches of at most BatchRows until it is empty or the
    // database cannot take a batch, which stays at the head of the queue.
    // Called with the mutex held; it is released while writing.
    bool writeQueued(std::unique_lock<std::mutex>& lock)
    {
        while (!m_queue.empty()) {
            // The rows are written where they wait: the caller only appends,
            // which leaves the rows already queued in place.
            const size_t n = std::min(m_queue.size(), BatchRows);
            std::vector<const TrafficRow*> batch(n);
            for (size_t i = 0; i < n; ++i)
                batch[i] = &m_queue[i];
            lock.unlock();
            std::vector<Refusal> refusals;
            std::optional<QString> trouble;
            qint64 stored = 0;
            const size_t settled = settle(batch, &refusals, &trouble, &stored);
            const bool fileOk = keepRefused(refusals);
            lock.lock();
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(settled));
            m_stored += stored;
            if (!refusals.empty()) {
                m_refused += static_cast<qint64>(refusals.size());
                reportRefused(refusals.back().reason, fileOk);
            }
            m_done.notify_all();
            if (trouble) {
                report(*trouble);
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

    // Stores the rows of batch, splitting a batch refused for its content until
    // the refused rows are found. Returns how many rows from the front are
    // settled (stored or refused); *trouble says why the others are not.
    size_t settle(std::span<const TrafficRow* const> batch, std::vector<Refusal>* refusals,
                  std::optional<QString>* trouble, qint64* stored)
    {
        QString reason;
        if (!m_store->open(&reason)) {
            *trouble = reason;
            return 0;
        }
        const TrafficStore::Result result = m_store->write(batch);
        switch (result.kind) {
        case TrafficStore::Result::Stored:
            *stored += static_cast<qint64>(batch.size());
            return batch.size();
        case TrafficStore::Result::Unreachable:
            *trouble = result.reason;
            return 0;
        case TrafficStore::Result::Refused:
            break;
        }
        if (batch.size() == 1) {
            refusals->push_back({batch.front(), result.reason});
            return 1;
        }
        const size_t half = batch.size() / 2;
        const size_t first = settle(batch.first(half), refusals, trouble, stored);
        if (first < half)
            return first;
        return half + settle(batch.subspan(half), refusals, trouble, stored);
    }

    // Appends the refused rows to the refused file; false when it cannot be written.
    bool keepRefused(const std::vector<Refusal>& refusals)
    {
        if (refusals.empty())
            return true;
        QString text;
        for (const Refusal& refusal : refusals)
            text += refusedLine(refusal);
        QFile file(m_refusedFile);
        const QByteArray bytes = CodePage(m_codePage).encode(text);
        return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
    }

    // Called with the mutex held. Nothing is told while the owner is being destroyed.
    void reportDropped()
    {
        if (m_dropped == m_droppedReported || m_stop)
            return;
        m_droppedReported = m_dropped;
        emit m_owner->recorderError(ErrorPrefix + QStringLiteral("очередь полна, потеряно записей: %1").arg(m_dropped));
    }

    // Called with the mutex held.
    void reportRefused(const QString& reason, bool fileOk)
    {
        if (m_stop)
            return;
        QString text = ErrorPrefix + QStringLiteral("база данных отвергла записей: %1 (%2)").arg(m_refused).arg(reason);
        if (!fileOk)
            text += QStringLiteral("; не удалось записать их в %1").arg(m_refusedFile);
        emit m_owner->recorderError(text);
    }

    // Called with the mutex held.
    void report(const QString& error)
    {
        m_trouble = true;
        if ((m_lastError && *m_lastError == error) || m_stop)
            return;
        m_lastError = error;
        emit m_owner->recorderError(ErrorPrefix + error);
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
            emit m_owner->recorderError(ErrorPrefix + counts.join(QStringLiteral(", ")));
        }
    }

    TrafficRecorder* m_owner;
    std::unique_ptr<TrafficStore> m_store;
    const QString m_refusedFile;
    const QByteArray m_codePage;
    const qint64 m_limit;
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
