#include "storage/traffic/trafficforwarder.h"

#include "storage/traffic/trafficrecorder.h"
#include "storage/traffic/trafficspool.h"
#include "storage/traffic/trafficstore.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

namespace {

// Rows read from the spool at a time, and the most that the server's
// recorder holds in memory at once.
constexpr size_t SendRows = 20000;
constexpr qint64 InFlightRows = 3 * static_cast<qint64>(SendRows);
// How often the forwarder looks for new rows and for rows the server has.
constexpr auto Idle = std::chrono::milliseconds(100);
// A trouble is told again with the rows waiting by then at most this often
// (each telling is a journal line).
constexpr int RetellMs = 5000;

} // namespace

TrafficForwarder::TrafficForwarder(const QString& spoolPath, qint64 spoolLimitBytes,
                                   std::unique_ptr<TrafficStore> server, const QString& refusedFile, QObject* parent)
    : QObject(parent), m_spoolPath(spoolPath), m_spoolLimit(spoolLimitBytes), m_refusedFile(refusedFile)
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
    if (m_server || !server)
        return;
    m_serverStore = server.get();
    m_server = std::make_unique<TrafficRecorder>(std::move(server), m_refusedFile, InFlightRows + SendRows);
    connect(m_server.get(), &TrafficRecorder::recorderError, this, [this](const QString& text) {
        m_serverTrouble = text;
        tell();
    });
    connect(m_server.get(), &TrafficRecorder::recorderOk, this, [this] {
        m_serverTrouble.reset();
        tell();
    });
    m_forwarder = std::thread([this] { forward(); });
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
    if (m_forwarder.joinable()) {
        m_serverStore->interrupt();
        m_forwarder.join();
    }
    m_server.reset();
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
    if (!m_server)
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
    return m_server ? m_server->storedRows() : 0;
}

qint64 TrafficForwarder::refusedRows() const
{
    return m_server ? m_server->refusedRows() : 0;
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
        if (ok && !rows.empty()) {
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

void TrafficForwarder::forward()
{
    TrafficSpool spool;
    // The rows handed to the server's recorder, in order: the last spool id of
    // each handing and the count handed up to it.
    struct Handed
    {
        qint64 lastId;
        qint64 upTo;
    };
    std::deque<Handed> handed;
    qint64 handedRows = 0;
    qint64 lastRead = 0;
    std::vector<TrafficSpool::Entry> entries;

    // Removes what the server has settled (committed or refused into the
    // refused file), then hands over more while the server's recorder has room.
    const auto pass = [&](bool push) {
        QString error;
        if (!spool.isOpen() && !QFileInfo::exists(m_spoolPath))
            return true;    // nothing was ever spooled here
        if (!spool.isOpen() && !spool.open(m_spoolPath, m_spoolLimit, &error))
            return false;   // the spooler tells why
        const qint64 settled = m_server->storedRows() + m_server->refusedRows();
        qint64 through = 0;
        while (!handed.empty() && handed.front().upTo <= settled) {
            through = handed.front().lastId;
            handed.pop_front();
        }
        if (through > 0 && !spool.removeThrough(through, &error))
            return false;
        while (handedRows - settled < InFlightRows) {
            if (!spool.read(lastRead, SendRows, &entries, &error))
                return false;
            if (entries.empty())
                break;
            for (TrafficSpool::Entry& entry : entries)
                m_server->add(std::move(entry.row));
            handedRows += static_cast<qint64>(entries.size());
            lastRead = entries.back().id;
            handed.push_back({lastRead, handedRows});
        }
        m_spooled = std::max<qint64>(spool.count(), 0);
        if (push && !handed.empty())
            m_server->flush();
        return true;
    };

    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        const qint64 flushWanted = m_flushWanted;
        const bool flushing = flushWanted != m_flushDone;
        lock.unlock();
        // Asked to flush, it goes on until the spool is empty or the server
        // took nothing of what it was offered.
        for (qint64 settled = -1; pass(flushing) && flushing && m_spooled > 0 && !m_stop;) {
            const qint64 now = m_server->storedRows() + m_server->refusedRows();
            if (now == settled)
                break;
            settled = now;
        }
        lock.lock();
        m_flushDone = flushWanted;
        m_done.notify_all();
        m_wake.wait_for(lock, Idle, [&] { return m_stop || m_flushWanted != m_flushDone; });
    }
    lock.unlock();
    // What the server has by now is not sent again at the next start.
    pass(false);
    lock.lock();
    m_finished = true;
    m_done.notify_all();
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
