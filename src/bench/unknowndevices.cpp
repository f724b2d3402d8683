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
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Entry& e = m_rows[index.row()];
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
    int row = 0;
    while (row < m_rows.size() && m_rows[row].id != id)
        ++row;
    if (row == m_rows.size()) {
        beginInsertRows({}, 0, 0);
        m_rows.prepend(Entry{id, 1, ms});
        endInsertRows();
        return;
    }
    // A row heard again stays where it is, so the row the operator aims at does not move.
    ++m_rows[row].count;
    m_rows[row].lastMs = ms;
    emit dataChanged(index(row, CountColumn), index(row, LastHeardColumn), {Qt::DisplayRole});
}

void UnknownDevicesModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QString UnknownDevicesModel::take(int row)
{
    if (row < 0 || row >= m_rows.size())
        return {};
    beginRemoveRows({}, row, row);
    const QString id = m_rows.takeAt(row).id;
    endRemoveRows();
    return id;
}

QString UnknownDevicesModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : QString();
}

int UnknownDevicesModel::countAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].count : 0;
}
