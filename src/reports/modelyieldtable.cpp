/*
 * Exposes a list of ModelYieldRow to item views as a flat table. Each row of the list is one table
 * row, shown in four columns. load and clear replace the list inside a model reset, so attached
 * views fetch everything again.
 */
#include "reports/modelyieldtable.h"


ModelYieldTable::ModelYieldTable(QObject* parent) : QAbstractTableModel(parent)
{
}

int ModelYieldTable::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ModelYieldTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ModelYieldTable::data(const QModelIndex& index, int role) const
{
    // Only the display role is served; an invalid index or any other role gives a null QVariant.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const ModelYieldRow& row = m_rows[index.row()];
    switch (index.column()) {
    case ModelColumn:
        return row.model;
    case FirstColumn:
        return int(row.first);
    case FirstGoodColumn:
        return int(row.firstGood);
    case YieldColumn:
        return row.yield;
    default:
        return {};
    }
}

QVariant ModelYieldTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ModelColumn:
        return QStringLiteral("Модель");
    case FirstColumn:
        return QStringLiteral("Проверены впервые");
    case FirstGoodColumn:
        return QStringLiteral("Прошли с первого раза");
    case YieldColumn:
        return QStringLiteral("Выход с первого раза, %");
    default:
        return {};
    }
}

void ModelYieldTable::load(const QList<ModelYieldRow>& rows)
{
    // The reset signals around the swap make views drop the rows they have cached instead of
    // reading stale indexes.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void ModelYieldTable::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QVariant ModelYieldTable::yieldOf(const QString& model) const
{
    // This is a linear search; if two rows name the same model, the first one wins.
    for (const ModelYieldRow& row : m_rows) {
        if (row.model == model)
            return row.yield;
    }
    return {};
}
