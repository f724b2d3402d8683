#pragma once

#include "storage/sql/sqlconnection.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QThread;

// Keeps the raw traffic of the database to its last `keepDays` days: once a
// day, at a moment when no phase runs here, older traffic of closed runs is
// pruned on a connection of its own in a background thread (a run left open
// keeps its rows). Results never change (see TrafficPrune). On a server one
// workstation prunes at a time; the others find it done.
class TrafficRetention final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficRetention)

public:
    // `phaseRuns` tells whether this workstation runs a phase now.
    // connection: the database's connection, whose settings are copied now.
    TrafficRetention(const QSqlDatabase& connection, int keepDays, std::function<bool()> phaseRuns,
                     QObject* parent = nullptr);
    ~TrafficRetention() override;

    // Prunes now when due: not done today and no phase running here. The timer
    // calls it every few minutes.
    void checkNow();

signals:
    void pruned(qint64 removed, qint64 kept);
    void failed(const QString& text);

private:
    const SqlConnectionSettings m_connection;
    const int m_keepDays;
    std::function<bool()> m_phaseRuns;
    QDate m_lastDay;
    QTimer m_timer;
    QThread* m_worker = nullptr;
};
