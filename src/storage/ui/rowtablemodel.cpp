/*
 * Holds rows of cells that are already converted and serves them to views. setCells swaps the
 * whole table inside a model reset, so views drop every index into the old rows.
 */
#include "storage/ui/rowtablemodel.h"

RowTableModel::RowTableModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent)
    , m_titles(titles)
{
}

void RowTableModel::setCells(QList<QVariantList> cells)
{
    beginResetModel();
    m_cells = std::move(cells);
    endResetModel();
}

QVariant RowTableModel::cell(int row, int column) const
{
    // A row shorter than the title list gives empty cells for its missing columns.
    if (row < 0 || row >= m_cells.size() || column < 0 || column >= m_cells[row].size())
        return {};
    return m_cells[row][column];
}

int RowTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

int RowTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant RowTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return cell(index.row(), index.column());
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row numbers start at 1: section 0 shows 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_titles.value(section);
}
