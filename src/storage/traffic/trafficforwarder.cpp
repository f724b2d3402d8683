#include "storage/traffic/trafficforwarder.h"

#include "base/settings.h"
#include "storage/traffic/trafficsettle.h"
#include "storage/traffic/trafficspool.h"
#include "storage/sql/trafficstore.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace {

// Pauses before the server is tried again after a failure, unless a flush asks.
constexpr auto FirstRetryPause = std::chrono::milliseconds(250);
constexpr auto LongestRetryPause = std::chrono::milliseconds(4000);
// A trouble is told again with the rows waiting by then at most this often
// (each telling is a journal line).
constexpr int RetellMs = 5000;

} // namespace

TrafficForwarder::TrafficForwarder(const QString& spoolPath, qint64 spoolLimitBytes,
                                   std::unique_ptr<TrafficStore> server, const QString& refusedFile, QObject* parent)
    : QObject(parent), m_spoolPath(spoolPath), m_spoolLimit(spoolLimitBytes), m_refusedFile(refusedFile),
      m_codePage(Regional.codePage)
{
    m_retell.setInterval(RetellMs);
    connect(&m_retell, &QTimer::timeout, this, &TrafficForwarder::tell);
    m_retell.start();
    m_spooler = std::thread([this] { spool(); });
    if (server)
        setServer(std::move(server));
}

void TrafficForwarder::setServer(std::unique_ptr<TrafficStore> server)
{
    if (m_sender.joinable() || !server)
        return;
    m_server = std::move(server);
    m_sender = std::thread([this] { send(); });
}

TrafficForwarder::~TrafficForwarder()
{
    m_retell.stop();
    // The rows in memory go to the spool, on the local disk; the server gets
    // them at the next start.
    {
        std::lock_guard lock(m_mutex);
        m_spoolerStop = true;
    }
    m_wake.notify_all();
    m_spooler.join();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_sender.joinable()) {
        {
            std::lock_guard life(m_serverLife);
            if (m_server)
                m_server->interrupt();
        }
        m_sender.join();
    }
}

void TrafficForwarder::add(TrafficRow&& row)
{
    std::lock_guard lock(m_mutex);
    if (static_cast<qsizetype>(m_incoming.size()) >= MaxMemoryRows) {
        ++m_dropped;
        return;
    }
    m_incoming.push_back(std::move(row));
}

void TrafficForwarder::flush()
{
    std::unique_lock lock(m_mutex);
    const qint64 spooled = ++m_spoolWanted;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_spoolDone >= spooled; });
    if (!m_sender.joinable())
        return;   // the rows wait in the spool for a server
    const qint64 sent = ++m_flushWanted;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_flushDone >= sent || m_finished; });
}

qint64 TrafficForwarder::waitingRows() const
{
    std::lock_guard lock(m_mutex);
    return m_spooled + static_cast<qint64>(m_incoming.size());
}

qint64 TrafficForwarder::sentRows() const
{
    return m_sent;
}

qint64 TrafficForwarder::refusedRows() const
{
    return m_refused;
}

qint64 TrafficForwarder::droppedRows() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void TrafficForwarder::spool()
{
    TrafficSpool spool;
    std::vector<TrafficRow> rows;
    std::vector<const TrafficRow*> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(SpoolIntervalMs),
                        [&] { return m_spoolerStop || m_spoolWanted != m_spoolDone; });
        const qint64 wanted = m_spoolWanted;
        const bool stopping = m_spoolerStop;
        rows.swap(m_incoming);   // rows that arrive meanwhile go behind these
        const qint64 dropped = m_dropped;
        lock.unlock();
        QString error;
        batch.clear();
        for (const TrafficRow& row : rows)
            batch.push_back(&row);
        // The spool file is made by the first row it gets.
        const bool ok = rows.empty()
            || ((spool.isOpen() || spool.open(m_spoolPath, m_spoolLimit, &error)) && spool.append(batch, &error));
        const bool appended = ok && !rows.empty();
        if (appended) {
            rows.clear();
            m_spooled = std::max<qint64>(spool.count(), 0);
        }
        // Rows lost stay told until the end.
        std::optional<QString> trouble;
        if (!ok)
            trouble = error;
        if (dropped > 0)
            trouble = trouble.value_or(QStringLiteral("Накопитель трафика"))
                + QStringLiteral(", потеряно записей: %1").arg(dropped);
        if (!stopping)
            spoolTrouble(trouble);
        lock.lock();
        if (!ok) {
            // They wait for the next try, ahead of the rows that came meanwhile.
            m_incoming.insert(m_incoming.begin(), std::make_move_iterator(rows.begin()),
                              std::make_move_iterator(rows.end()));
            rows.clear();
        }
        if (appended) {
            ++m_appended;
            m_wake.notify_all();
        }
        m_spoolDone = wanted;
        m_done.notify_all();
        if (stopping)
            return;
    }
}

void TrafficForwarder::spoolTrouble(const std::optional<QString>& text)
{
    QMetaObject::invokeMethod(this, [this, text] {
        if (m_localTrouble == text)
            return;
        m_localTrouble = text;
        tell();
    }, Qt::QueuedConnection);
}

void TrafficForwarder::serverTrouble(const std::optional<QString>& text)
{
    QMetaObject::invokeMethod(this, [this, text] {
        m_serverTrouble = text;
        tell();
    }, Qt::QueuedConnection);
}

// The sender: each pass sends the spool until it runs empty or the server
// fails; then it sleeps until rows are appended or a flush asks, and after a
// failure until its pause is over or a flush asks.
void TrafficForwarder::send()
{
    using Clock = std::chrono::steady_clock;
    TrafficSettle::yieldToIntake();
    TrafficSpool spool;
    qint64 settledThrough = 0;   // the last spool id the server stored or refused
    bool retrying = false;       // the server failed: tried again at retryAt
    Clock::time_point retryAt;
    auto pause = FirstRetryPause;
    qint64 seen = -1;            // appends sent; the rows of earlier runs go first
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto ready = [&] { return m_stop || m_flushWanted != m_flushDone || (!retrying && m_appended != seen); };
        if (retrying)
            m_wake.wait_until(lock, retryAt, ready);
        else
            m_wake.wait(lock, ready);
        if (m_stop)
            break;
        const qint64 flushWanted = m_flushWanted;
        if (flushWanted == m_flushDone && retrying && Clock::now() < retryAt)
            continue;
        seen = m_appended;
        lock.unlock();
        const bool sent = sendSpool(spool, &settledThrough);
        lock.lock();
        retrying = !sent;
        if (sent) {
            pause = FirstRetryPause;
        } else {
            retryAt = Clock::now() + pause;
            pause = std::min(2 * pause, LongestRetryPause);
        }
        m_flushDone = flushWanted;
        m_done.notify_all();
    }
    lock.unlock();
    {
        // The store's connection belongs to this thread.
        std::lock_guard life(m_serverLife);
        m_server.reset();
    }
    lock.lock();
    m_finished = true;
    m_done.notify_all();
}

// Writes the oldest rows of the spool to the server, batch after batch, until
// none is left (true) or the server cannot take a batch now (false).
bool TrafficForwarder::sendSpool(TrafficSpool& spool, qint64* settledThrough)
{
    QString error;
    if (!spool.isOpen() && !QFileInfo::exists(m_spoolPath))
        return true;    // nothing was ever spooled here
    if (!spool.isOpen() && !spool.open(m_spoolPath, m_spoolLimit, &error))
        return false;   // the spooler tells why
    const size_t batchRows = std::max<size_t>(m_server->batching().maxRows, 1);
    std::vector<TrafficSpool::Entry> entries;
    std::vector<const TrafficRow*> batch;
    while (!m_stop) {
        if (!spool.read(*settledThrough, batchRows, &entries, &error))
            return false;
        if (entries.empty())
            return true;
        batch.clear();
        for (const TrafficSpool::Entry& entry : entries)
            batch.push_back(&entry.row);
        const TrafficSettle::Outcome outcome = TrafficSettle::write(*m_server, batch);
        const bool fileOk = TrafficSettle::keepRefused(m_refusedFile, m_codePage, outcome.refusals);
        if (outcome.settled > 0) {
            *settledThrough = entries[outcome.settled - 1].id;
            // Should the removal fail, the ids up to here are not read again in
            // this run, and the next removal takes them along.
            spool.removeThrough(*settledThrough, &error);
            m_spooled = std::max<qint64>(spool.count(), 0);
        }
        m_sent += outcome.stored;
        if (!outcome.refusals.empty()) {
            m_refused += static_cast<qint64>(outcome.refusals.size());
            serverTrouble(TrafficSettle::refusedText(m_refused, outcome.refusals.back().reason, m_refusedFile, fileOk));
        }
        if (outcome.trouble) {
            serverTrouble(TrafficSettle::troubleText(*outcome.trouble));
            m_troubled = true;
            return false;
        }
        if (std::exchange(m_troubled, false) && outcome.refusals.empty())
            serverTrouble(std::nullopt);
        m_server->written(entries.size() < batchRows);
    }
    return false;
}

void TrafficForwarder::tell()
{
    const std::optional<QString>& trouble = m_serverTrouble ? m_serverTrouble : m_localTrouble;
    if (!trouble) {
        if (m_told) {
            m_told.reset();
            emit recorderOk();
        }
        return;
    }
    const QString text = QStringLiteral("%1 (ждут записи: %2)").arg(*trouble).arg(waitingRows());
    if (m_told == text)
        return;
    m_told = text;
    emit recorderError(text);
}
