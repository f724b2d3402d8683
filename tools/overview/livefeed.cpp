#include "livefeed.h"

#include "overviewdatabase.h"
#include "racksnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    refresh();
    m_timer.start();
}

void LiveFeed::refresh()
{
    const QDateTime now = m_clock();
    RackSnapshot::View view;
    if (m_database.ensureOpen()) {
        view = RackSnapshot::read(m_database.db(), m_silentSeconds, now);
        if (!view.error.isEmpty())
            m_database.reset();
    } else {
        view.error = m_database.error();
    }
    QJsonObject live = RackSnapshot::toJson(view);
    const QByteArray racks = QJsonDocument(live).toJson(QJsonDocument::Compact);
    QJsonArray clocks;
    for (const RackSnapshot::Rack& rack : std::as_const(view.racks))
        clocks.append(rack.started.isValid() ? std::max<qint64>(0, rack.started.secsTo(now)) : 0);
    live.insert(QStringLiteral("clocks"), clocks);
    live.insert(QStringLiteral("silentSeconds"), m_silentSeconds);
    live.insert(QStringLiteral("now"), now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    m_current = QJsonDocument(live).toJson(QJsonDocument::Compact);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (racks == m_racks && nowMs - m_lastAnnounced < HeartbeatMs)
        return;
    m_racks = racks;
    m_lastAnnounced = nowMs;
    emit changed(m_current);
}
