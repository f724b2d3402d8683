#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

// A read-only table of value rows for a grid: fixed column titles, one list
// of cells per row. The caller turns its rows into cells (setRows); rows are
// numbered from 1 down the side.
class RowTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowTableModel)

public:
    explicit RowTableModel(const QStringList& titles, QObject* parent = nullptr);

    // Replaces every row: cellsOf(row) gives the cells of one, in column order.
    template <typename Row, typename CellsOf>
    void setRows(const QList<Row>& rows, CellsOf cellsOf)
    {
        QList<QVariantList> cells;
        cells.reserve(rows.size());
        for (const Row& row : rows)
            cells.append(cellsOf(row));
        setCells(std::move(cells));
    }
    void setCells(QList<QVariantList> cells);
    void clear() { setCells({}); }

    QVariant cell(int row, int column) const;   // null outside the table

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_titles;
    QList<QVariantList> m_cells;
};
