/*
 * Tracks when each grid cell was heard, leaving the grid's own cells untouched. A grid dataChanged
 * for one cell with a positive count updates that cell's entry in m_heard, and a wider change
 * forgets cells whose count fell to 0. checkSilence compares last-heard times with m_clock and
 * flips the silent flag, each flip emitting dataChanged with SilentRole. data serves the flag, the
 * last time and a tooltip.
 */
#include "bench/rackactivitymodel.h"

#include "base/datetime.h"
#include "base/numbertext.h"

#include <QDateTime>

RackActivityModel::RackActivityModel(RackGridModel* grid, const RegionalSettings& regional, QObject* parent)
    : QIdentityProxyModel(parent)
    , m_grid(grid)
    , m_regional(regional)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setSourceModel(grid);
    connect(grid, &QAbstractItemModel::dataChanged, this, &RackActivityModel::countsChanged);
    // Cells outside a shrunk grid keep their counts; their marks go until they show again.
    connect(grid, &QAbstractItemModel::modelReset, this, [this] { m_heard.clear(); });
}

void RackActivityModel::setSilentSeconds(int seconds)
{
    // Negative seconds become 0; 0 removes current marks and makes checkSilence do nothing.
    m_silentSeconds = std::max(0, seconds);
    if (m_silentSeconds == 0)
        clearMarks();
}

void RackActivityModel::setPhaseRunning(bool running)
{
    m_phaseRunning = running;
    if (!running)
        clearMarks();
}

void RackActivityModel::countsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Text edits carry only display and edit roles and are ignored; an empty role list is taken as
    // a count change.
    if (!roles.isEmpty() && !roles.contains(RackGridModel::CountRole))
        return;
    // One cell counted up is one or more messages heard; a range only ever goes to 0.
    if (topLeft == bottomRight && m_grid->cellCount(topLeft.row(), topLeft.column()) > 0) {
        heard(topLeft.row(), topLeft.column(), m_grid->cellCount(topLeft.row(), topLeft.column()), m_clock());
        return;
    }
    // Reached by ResetCounters, Clear and resetCount: an entry inside the range whose count is now
    // 0 or less is dropped, and if it was silent a dataChanged removes its mark.
    for (auto it = m_heard.begin(); it != m_heard.end();) {
        const auto [row, col] = it.key();
        const bool inside = row >= topLeft.row() && row <= bottomRight.row() && col >= topLeft.column()
            && col <= bottomRight.column();
        if (inside && m_grid->cellCount(row, col) <= 0) {
            const bool wasSilent = it->silent;
            it = m_heard.erase(it);
            if (wasSilent)
                notifySilent(row, col);
        } else {
            ++it;
        }
    }
}

void RackActivityModel::heard(int row, int col, int count, qint64 now)
{
    auto it = m_heard.find({row, col});
    if (it == m_heard.end()) {
        // A first hearing counts as one message whatever the count, so the tooltip shows a dash
        // until a second hearing gives a gap.
        m_heard.insert({row, col}, Heard{now, now, 1, count, false});
        return;
    }
    it->lastMs = now;
    // The records a batch brought at once count each.
    it->messages += std::max(1, count - it->count);
    // The stored counter lets the next call see how many records arrived: stored 5 and new 8 add 3
    // messages, while a count that did not rise still adds 1.
    it->count = count;
    setSilent(*it, row, col, false);
}

void RackActivityModel::checkSilence()
{
    if (!m_phaseRunning || m_silentSeconds <= 0)
        return;
    const qint64 now = m_clock();
    // Quiet must exceed the limit strictly: with 120 seconds, a cell last heard exactly 120000 ms
    // ago is not yet silent.
    const qint64 limit = qint64(m_silentSeconds) * 1000;
    for (auto it = m_heard.begin(); it != m_heard.end(); ++it) {
        const auto [row, col] = it.key();
        // Entries of cells outside a shrunk grid are neither marked nor unmarked until the cell is
        // back in range.
        if (row < m_grid->rowCount() && col < m_grid->columnCount())
            setSilent(*it, row, col, now - it->lastMs > limit);
    }
}

void RackActivityModel::setSilent(Heard& heard, int row, int col, bool silent)
{
    if (heard.silent == silent)
        return;
    heard.silent = silent;
    notifySilent(row, col);
}

void RackActivityModel::clearMarks()
{
    for (auto it = m_heard.begin(); it != m_heard.end(); ++it)
        setSilent(*it, it.key().first, it.key().second, false);
}

void RackActivityModel::notifySilent(int row, int col)
{
    const QModelIndex cell = index(row, col);
    if (cell.isValid())
        emit dataChanged(cell, cell, {SilentRole});
}

bool RackActivityModel::isSilent(int row, int col) const
{
    const auto it = m_heard.constFind({row, col});
    return it != m_heard.constEnd() && it->silent;
}

int RackActivityModel::silentCount() const
{
    int n = 0;
    for (auto it = m_heard.constBegin(); it != m_heard.constEnd(); ++it) {
        const auto [row, col] = it.key();
        if (it->silent && row < m_grid->rowCount() && col < m_grid->columnCount())
            ++n;
    }
    return n;
}

QString RackActivityModel::toolTipText(int row, int col) const
{
    const int count = m_grid->cellCount(row, col);
    const auto it = m_heard.constFind({row, col});
    if (count <= 0 || it == m_heard.constEnd())
        return {};
    // Example for the interval below: first heard at 0 ms, last at 30000 ms, 4 messages give 30 /
    // 3 = 10 s.
    const QString last = DateTimeText::formatWindows(m_regional.longTimeFormat, QDateTime::fromMSecsSinceEpoch(it->lastMs));
    // The mean gap between the messages this cell has heard since its count last started.
    const QString interval = it->messages > 1
        ? NumberText::fixed(double(it->lastMs - it->firstMs) / 1000.0 / (it->messages - 1), 15, 1, m_regional)
            + QStringLiteral(" с")
        : QStringLiteral("—");
    return QStringLiteral("Сообщений: ") + QString::number(count) + QStringLiteral("\nПоследнее: ") + last
        + QStringLiteral("\nСредний интервал: ") + interval;
}

QVariant RackActivityModel::data(const QModelIndex& index, int role) const
{
    switch (role) {
    case SilentRole:
        return isSilent(index.row(), index.column());
    case LastHeardRole: {
        const auto it = m_heard.constFind({index.row(), index.column()});
        return it == m_heard.constEnd() ? qint64(0) : it->lastMs;
    }
    case Qt::ToolTipRole: {
        const QString text = toolTipText(index.row(), index.column());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    default:
        return QIdentityProxyModel::data(index, role);
    }
}
