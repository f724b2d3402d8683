/*
 * Lists unknown identifiers through two structures: a hash map that owns the entries, and a list
 * of pointers into its nodes ordered oldest first, with model row r being the list entry counted
 * from the end. Each entry's place is its list index plus m_base, so the row of an identifier is
 * computed without a search. Dropping the oldest entry only raises m_base. add, take and clear
 * change the map, the list and the places together, inside the matching model signals.
 */
#include "bench/unknowndevices.h"

#include "base/datetime.h"

#include <QDateTime>

UnknownDevicesModel::UnknownDevicesModel(const RegionalSettings& regional, QObject* parent)
    : QAbstractTableModel(parent), m_regional(regional)
{
}

int UnknownDevicesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int UnknownDevicesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UnknownDevicesModel::data(const QModelIndex& index, int role) const
{
    // Only the display role is served; an invalid index gives an empty value.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Entry& e = at(index.row());
    switch (index.column()) {
    case IdColumn:
        return e.id;
    case CountColumn:
        return e.count;
    case LastHeardColumn:
        return DateTimeText::formatWindows(m_regional.longTimeFormat, QDateTime::fromMSecsSinceEpoch(e.lastMs));
    default:
        return {};
    }
}

QVariant UnknownDevicesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case IdColumn:
        return QStringLiteral("Идентификатор");
    case CountColumn:
        return QStringLiteral("Сообщений");
    case LastHeardColumn:
        return QStringLiteral("Последнее");
    default:
        return {};
    }
}

void UnknownDevicesModel::add(const QString& id, qint64 ms)
{
    // try_emplace creates an entry only for an unseen identifier; the count rises in both cases,
    // so a new entry starts at 1.
    auto [it, isNew] = m_entries.try_emplace(id);
    Entry& e = it->second;
    ++e.count;
    e.lastMs = ms;
    if (isNew) {
        e.id = id;
        // The new entry's place is that of the list slot it is about to fill at the end.
        e.place = m_base + m_rows.size();
        // The newest entry is model row 0, so the insertion is reported at the top.
        beginInsertRows({}, 0, 0);
        m_rows.append(&e);
        endInsertRows();
        // The oldest entry is the bottom row and the list's front; raising m_base keeps every
        // remaining place valid without renumbering.
        if (m_rows.size() > MaxRows) {
            const int last = int(m_rows.size()) - 1;
            beginRemoveRows({}, last, last);
            const QString oldest = m_rows.takeFirst()->id;
            ++m_base;
            m_entries.erase(oldest);
            ++m_dropped;
            endRemoveRows();
        }
        return;
    }
    // A row heard again stays where it is, so the row the operator aims at does not move.
    const int row = int(m_rows.size() - 1 - (e.place - m_base));
    emit dataChanged(index(row, CountColumn), index(row, LastHeardColumn), {Qt::DisplayRole});
}

void UnknownDevicesModel::clear()
{
    // The dropped count is zeroed even when the list is already empty.
    m_dropped = 0;
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    m_entries.clear();
    m_base = 0;
    endResetModel();
}

QString UnknownDevicesModel::take(int row)
{
    if (row < 0 || row >= m_rows.size())
        return {};
    // Removing from the middle shifts the later slots down by one, so renumberFrom restores place
    // = m_base + index for them.
    const qsizetype slot = m_rows.size() - 1 - row;
    beginRemoveRows({}, row, row);
    const QString id = m_rows.takeAt(slot)->id;
    m_entries.erase(id);
    renumberFrom(slot);
    endRemoveRows();
    return id;
}

void UnknownDevicesModel::renumberFrom(qsizetype slot)
{
    for (qsizetype i = slot; i < m_rows.size(); ++i)
        m_rows[i]->place = m_base + i;
}

QString UnknownDevicesModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? at(row).id : QString();
}

int UnknownDevicesModel::countAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? at(row).count : 0;
}

int UnknownDevicesModel::rowOf(const QString& id) const
{
    const auto it = m_entries.find(id);
    // This is the same slot-to-row mapping as in add; an identifier that was let go is no longer
    // in the map and gives -1.
    return it == m_entries.end() ? -1 : int(m_rows.size() - 1 - (it->second.place - m_base));
}
