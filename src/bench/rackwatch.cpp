#include "bench/rackwatch.h"

#include <QDateTime>

RackWatch::RackWatch(RackGridModel* grid, const RegionalSettings& regional, QObject* parent)
    : QObject(parent)
    , m_grid(grid)
    , m_activity(grid, regional)
    , m_unknown(regional)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_timer.setObjectName(QStringLiteral("RackWatchTimer"));
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &RackWatch::tick);
    m_timer.start();
    connect(grid, &RackGridModel::cellEdited, this, &RackWatch::cellEdited);
}

// An identifier the operator erases from a cell during a phase takes the
// cell's count and mark with it, so no later device of that cell inherits
// them. A stock loaded meanwhile changes cells too, and keeps the counts.
void RackWatch::cellEdited(int row, int col)
{
    if (m_activity.phaseRunning() && RackGridModel::trimmedId(m_grid->cellText(row, col)).isEmpty())
        m_grid->resetCount(row, col);
}

void RackWatch::setClock(RackActivityModel::Clock clock)
{
    m_clock = clock;
    m_activity.setClock(std::move(clock));
}

void RackWatch::phaseStarted()
{
    m_unknown.clear();
    m_activity.setPhaseRunning(true);
    tick();
}

void RackWatch::phaseStopped()
{
    m_activity.setPhaseRunning(false);
    tick();
}

void RackWatch::countersReset()
{
    m_unknown.clear();
    tick();
}

void RackWatch::deviceNotInGrid(const QString& id)
{
    if (m_activity.phaseRunning())
        m_unknown.add(id, m_clock());
}

QString RackWatch::placeUnknown(int listRow, int row, int col)
{
    const QString id = m_unknown.idAt(listRow);
    if (id.isEmpty())
        return QStringLiteral("Выберите идентификатор в списке неизвестных устройств");
    if (row < 0 || col < 0 || row >= m_grid->rowCount() || col >= m_grid->columnCount()
        || !RackGridModel::trimmedId(m_grid->cellText(row, col)).isEmpty())
        return QStringLiteral("Выберите пустую ячейку сетки");
    // The device is counted from here on: nothing of the cell's earlier device
    // stays. Its records heard before are still taken as unknown when the
    // identifier goes in, so its row is looked up again afterwards.
    m_grid->resetCount(row, col);
    m_grid->setCellText(row, col, id);
    m_unknown.take(m_unknown.rowOf(id));
    tick();
    return {};
}

RackWatch::Summary RackWatch::summary() const
{
    Summary s;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            if (RackGridModel::trimmedId(m_grid->cellText(r, c)).isEmpty())
                continue;
            ++s.placed;
            if (m_grid->cellCount(r, c) > 0)
                ++s.heard;
        }
    }
    s.silent = m_activity.silentCount();
    s.unknown = int(m_unknown.heardCount());
    s.listed = m_unknown.rowCount();
    return s;
}

QString RackWatch::summaryText(const Summary& s)
{
    QString text = QStringLiteral("Слышно %1 из %2, молчат %3, неизвестных %4").arg(s.heard).arg(s.placed).arg(s.silent).arg(s.unknown);
    if (s.listed < s.unknown)
        text += QStringLiteral(", в списке последние %1").arg(s.listed);
    return text;
}

void RackWatch::tick()
{
    m_activity.checkSilence();
    const QString text = summaryText(summary());
    if (text != m_summary) {
        m_summary = text;
        emit summaryChanged(text);
    }
}
