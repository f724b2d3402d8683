#pragma once

#include "base/regionalsettings.h"
#include "bench/rackgridmodel.h"

#include <QHash>
#include <QIdentityProxyModel>
#include <functional>

// The rack grid as the view shows it: the grid model's cells plus, for every
// cell heard since the last reset, when it was first and last heard. A cell
// heard but quiet for longer than the silence limit while a phase runs is
// marked silent; hearing it again or a reset takes the mark away. Every cell
// with a count has a tooltip with the count, the time last heard and the mean
// interval between its messages.
class RackActivityModel final : public QIdentityProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RackActivityModel)

public:
    enum Role {
        SilentRole = RackGridModel::RoleEnd, // bool: heard, then quiet too long
        LastHeardRole,                         // qint64: ms since the epoch, 0 when not heard
        RoleEnd
    };

    // Milliseconds since the epoch; tests set their own clock.
    using Clock = std::function<qint64()>;

    RackActivityModel(RackGridModel* grid, const RegionalSettings& regional, QObject* parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Seconds of quiet before a cell is marked; 0 or less: never marked.
    void setSilentSeconds(int seconds);

    // Marks are given only while a phase runs; stopping takes them all away.
    void setPhaseRunning(bool running);
    bool phaseRunning() const { return m_phaseRunning; }

    // Marks every cell quiet for longer than the limit; run once a second.
    void checkSilence();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    bool isSilent(int row, int col) const;
    int silentCount() const;

    // "Сообщений: N", "Последнее: time", "Средний интервал: S с" on three lines.
    QString toolTipText(int row, int col) const;

private:
    struct Heard
    {
        qint64 firstMs = 0;
        qint64 lastMs = 0;
        int messages = 1;   // heard since firstMs
        int count = 0;      // the cell's counter when last heard
        bool silent = false;
    };
    using Key = std::pair<int, int>;

    void countsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void heard(int row, int col, int count, qint64 now);
    void setSilent(Heard& heard, int row, int col, bool silent);
    void clearMarks();
    void notifySilent(int row, int col);

    RackGridModel* m_grid;
    const RegionalSettings& m_regional;
    Clock m_clock;
    int m_silentSeconds = 120;
    bool m_phaseRunning = false;
    QHash<Key, Heard> m_heard;
};
