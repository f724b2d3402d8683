#pragma once

#include "racksnapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

class OverviewDatabase;

// Reads the racks in a phase over and over (one cheap read of the kept run
// sums per tick) and announces the page data when it changed. The clock of
// each rack goes along in every announcement but is no change by itself;
// a heartbeat announces the data every few seconds anyway, so that pages
// set their clocks right.
class LiveFeed final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveFeed)

public:
    using Clock = std::function<QDateTime()>;

    LiveFeed(OverviewDatabase& database, int silentSeconds, int intervalMs, QObject* parent = nullptr);

    void start();
    // Reads now; emits changed() when the racks differ from the last read.
    void refresh();
    // The page data of the last read, as JSON.
    QByteArray current() const { return m_current; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    static constexpr int HeartbeatMs = 10000;

signals:
    void changed(const QByteArray& json);

private:
    OverviewDatabase& m_database;
    RackSnapshot::Reader m_reader;
    const int m_silentSeconds;
    QTimer m_timer;
    Clock m_clock;
    QByteArray m_racks;
    QByteArray m_current;
    qint64 m_lastAnnounced = 0;
};
