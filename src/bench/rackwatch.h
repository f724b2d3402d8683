#pragma once

#include "bench/rackactivitymodel.h"
#include "bench/unknowndevices.h"

#include <QObject>
#include <QTimer>

// Watches the rack while it is tested: marks silent devices, lists the
// identifiers heard that match no cell while a phase runs, and keeps the
// summary line "Слышно X из Y, молчат Z, неизвестных W" up to date once a second
// (", в списке последние N" follows when the list let the older ones go).
class RackWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RackWatch)

public:
    // grid and regional outlive the watch.
    RackWatch(RackGridModel* grid, const RegionalSettings& regional, QObject* parent = nullptr);

    RackActivityModel* activity() { return &m_activity; }
    const RackActivityModel* activity() const { return &m_activity; }
    UnknownDevicesModel* unknown() { return &m_unknown; }
    QTimer* timer() { return &m_timer; }

    void setClock(RackActivityModel::Clock clock);
    void setSilentSeconds(int seconds) { m_activity.setSilentSeconds(seconds); }

    // A phase starts: the list of unknown identifiers starts afresh.
    void phaseStarted();
    void phaseStopped();
    // "Сброс счетчиков".
    void countersReset();
    // An identifier that matched no cell (trimmed, not empty).
    void deviceNotInGrid(const QString& id);

    // Puts the identifier of the given list row into an empty grid cell, where
    // it is counted from now on. Returns the reason when it cannot.
    QString placeUnknown(int listRow, int row, int col);

    struct Summary
    {
        int heard = 0;
        int placed = 0;
        int silent = 0;
        int unknown = 0;   // every one heard, listed or not
        int listed = 0;
    };
    Summary summary() const;
    static QString summaryText(const Summary& s);
    // Recomputes the summary, and the silent marks before it; run by the timer.
    void tick();

signals:
    void summaryChanged(const QString& text);

private:
    void cellEdited(int row, int col);

    RackGridModel* m_grid;
    RackActivityModel m_activity;
    UnknownDevicesModel m_unknown;
    RackActivityModel::Clock m_clock;
    QTimer m_timer;
    QString m_summary;
};
