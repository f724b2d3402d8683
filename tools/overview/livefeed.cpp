/*
 * Polls the rack snapshot on a timer and builds one JSON object: racks, seconds since each rack
 * started, the silent limit, the time and any error. It emits changed() when the racks part
 * differs from the last announced one or HeartbeatMs has passed. A failed read resets the
 * database, so the next tick reopens it.
 */
#include "livefeed.h"

#include "overviewdatabase.h"

LiveFeed::LiveFeed(OverviewDatabase& database, int silentSeconds, int intervalMs, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_silentSeconds(silentSeconds)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveFeed::refresh);
}

void LiveFeed::start()
{
    // One read at once, so current() holds data before the first interval ends.
    refresh();
    m_timer.start();
}

void LiveFeed::refresh()
{
    const QDateTime now = m_clock();
    RackSnapshot::View view;
    if (m_database.ensureOpen()) {
        view = m_reader.read(m_database.db(), m_silentSeconds, now);
        if (!view.error.isEmpty())
            m_database.reset();
    } else {
        view.error = m_database.error();
    }
    const QByteArray racks = RackSnapshot::racksJson(view);
    QByteArray clocks;
    // One clock per rack, in rack order: no valid start gives 0, and a start in the future is
    // clamped to 0.
    for (const RackSnapshot::Rack& rack : std::as_const(view.racks))
        clocks += (clocks.isEmpty() ? "" : ",")
            + QByteArray::number(rack.started.isValid() ? std::max<qint64>(0, rack.started.secsTo(now)) : 0);
    m_current = "{\"racks\":" + racks + ",\"clocks\":[" + clocks + "],\"silentSeconds\":"
        + QByteArray::number(m_silentSeconds) + ",\"now\":";
    RackSnapshot::appendJsonString(m_current, now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    if (!view.error.isEmpty()) {
        m_current += ",\"error\":";
        RackSnapshot::appendJsonString(m_current, view.error);
    }
    m_current += '}';
    // The heartbeat uses the system clock, not m_clock, so setClock does not change when
    // announcements go out.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Only the racks JSON counts as change, so ticking clocks alone emit nothing until 10000 ms
    // have passed.
    if (racks == m_racks && nowMs - m_lastAnnounced < HeartbeatMs)
        return;
    m_racks = racks;
    m_lastAnnounced = nowMs;
    emit changed(m_current);
}
