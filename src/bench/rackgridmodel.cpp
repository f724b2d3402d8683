/*
 * Stores every cell ever used in grow-only rows while m_rows and m_cols set what the model shows,
 * so shrinking hides cells with their text and count and growing shows them again. Identifier
 * lookups use a hash from trimmed text to cell, marked stale by any text or size change and
 * rebuilt by the next FindDevice. Size and text changes emit identifiersChanging first; text and
 * count changes of visible cells emit dataChanged for just those cells.
 */
#include "bench/rackgridmodel.h"

#include <algorithm>

namespace {

int clampSide(int n)
{
    return std::clamp(n, 1, RackGridModel::MaxSide);
}

bool isTrimmed(QChar c)
{
    // Any code unit up to 0x20 counts as blank: space, tab, newline and the other C0 controls.
    return c.unicode() <= 0x20;
}

} // namespace

RackGridModel::RackGridModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The initial 11 x 4 size needs storage before any cell is read or counted.
    EnsureCounters();
}

int RackGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RackGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant RackGridModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(index.row(), index.column());
    case CountRole:
        return cellCount(index.row(), index.column());
    default:
        return {};
    }
}

bool RackGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    // cellEdited goes out even when the text was unchanged and setCellText emitted nothing.
    setCellText(index.row(), index.column(), value.toString());
    emit cellEdited(index.row(), index.column());
    return true;
}

Qt::ItemFlags RackGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void RackGridModel::setRowCount(int rows)
{
    rows = clampSide(rows);
    if (rows == m_rows)
        return;
    emit identifiersChanging();
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        // Storage must cover the new rows before endInsertRows lets views read them.
        EnsureCounters();
        endInsertRows();
    } else {
        beginRemoveRows({}, rows, m_rows - 1);
        // Removing only lowers m_rows; the cells stay in m_cells and show again when the grid
        // grows.
        m_rows = rows;
        endRemoveRows();
    }
    // The index holds only cells inside the size, so it must be rebuilt for the new shape.
    invalidateIndex();
}

void RackGridModel::setColumnCount(int cols)
{
    cols = clampSide(cols);
    if (cols == m_cols)
        return;
    emit identifiersChanging();
    if (cols > m_cols) {
        beginInsertColumns({}, m_cols, cols - 1);
        m_cols = cols;
        EnsureCounters();
        endInsertColumns();
    } else {
        beginRemoveColumns({}, cols, m_cols - 1);
        m_cols = cols;
        endRemoveColumns();
    }
    invalidateIndex();
}

void RackGridModel::setSize(int rows, int cols)
{
    setRowCount(rows);
    setColumnCount(cols);
}

const RackGridModel::Cell* RackGridModel::cellAt(int row, int col) const
{
    if (row < 0 || col < 0 || row >= m_cells.size() || col >= m_cells[row].size())
        return nullptr;
    return &m_cells[row][col];
}

RackGridModel::Cell& RackGridModel::cellRef(int row, int col)
{
    // Grows only the touched row and only up to the column asked, so rows can differ in length;
    // cellAt checks each row's own size.
    if (row >= m_cells.size())
        m_cells.resize(row + 1);
    if (col >= m_cells[row].size())
        m_cells[row].resize(col + 1);
    return m_cells[row][col];
}

QString RackGridModel::cellText(int row, int col) const
{
    const Cell* c = cellAt(row, col);
    return c ? c->text : QString();
}

void RackGridModel::setCellText(int row, int col, const QString& text)
{
    // Hidden cells inside MaxSide can take text, growing storage, but only cells inside the
    // current size emit dataChanged; identifiersChanging and the index reset happen either way.
    if (row < 0 || col < 0 || row >= MaxSide || col >= MaxSide)
        return;
    Cell& c = cellRef(row, col);
    if (c.text == text)
        return;
    emit identifiersChanging();
    c.text = text;
    invalidateIndex();
    if (row < m_rows && col < m_cols)
        emitCells(row, col, row, col, {Qt::DisplayRole, Qt::EditRole});
}

int RackGridModel::cellCount(int row, int col) const
{
    const Cell* c = cellAt(row, col);
    return c ? c->counter.Count : 0;
}

void RackGridModel::EnsureCounters()
{
    // Storage covers the current size, so each of its cells has its counter.
    if (m_cells.size() < m_rows)
        m_cells.resize(m_rows);
    for (int r = 0; r < m_rows; ++r) {
        if (m_cells[r].size() < m_cols)
            m_cells[r].resize(m_cols);
    }
}

void RackGridModel::ResetCounters()
{
    EnsureCounters();
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_cols; ++c)
            m_cells[r][c].counter.Count = 0;
    }
    emitCells(0, 0, m_rows - 1, m_cols - 1, {CountRole});
    emit countersZeroed();
}

GridCell RackGridModel::FindDevice(const QString& id) const
{
    const QString key = trimmedId(id);
    if (!m_indexValid)
        rebuildIndex();
    if (auto it = m_index.constFind(key); it != m_index.constEnd())
        return *it;
    return {};
}

void RackGridModel::rebuildIndex() const
{
    m_index.clear();
    // Later cells never replace earlier ones: the first in row-major order wins.
    for (int r = m_rows - 1; r >= 0; --r) {
        for (int c = m_cols - 1; c >= 0; --c)
            m_index.insert(trimmedId(cellText(r, c)), {r, c});
    }
    m_indexValid = true;
}

void RackGridModel::count(int row, int col, int records)
{
    // Hidden cells and a record number of 0 or less are ignored.
    if (row < 0 || col < 0 || row >= m_rows || col >= m_cols || records <= 0)
        return;
    cellRef(row, col).counter.Count += records;
    emitCells(row, col, row, col, {CountRole});
}

bool RackGridModel::countHeard(const QString& id, int records)
{
    const GridCell cell = FindDevice(id);
    if (!cell.found())
        return false;
    count(cell.row, cell.col, records);
    return true;
}

void RackGridModel::resetCount(int row, int col)
{
    if (row < 0 || col < 0 || row >= m_rows || col >= m_cols)
        return;
    // cellZeroed goes out even for a cell already at 0, so listeners drop records heard before
    // whatever the count was.
    emit cellZeroed(row, col);
    if (cellCount(row, col) == 0)
        return;
    cellRef(row, col).counter.Count = 0;
    emitCells(row, col, row, col, {CountRole});
}

void RackGridModel::PlaceAll(const QString& seed, int rows, int cols)
{
    emit identifiersChanging();
    // Shrinking to 1 x 1 first makes views drop every row and column; the grow then re-inserts
    // them all.
    setSize(1, 1);
    setSize(rows, cols);
    // std::min keeps the loop inside the requested size: rows 0 leaves a 1 x 1 grid, yet the loop
    // runs zero times and that cell keeps its text.
    for (int r = 0; r < std::min(rows, m_rows); ++r) {
        for (int c = 0; c < std::min(cols, m_cols); ++c) {
            Cell& cell = cellRef(r, c);
            // The seed goes in front of the current text: seed "K" and text "12" give "K12", and a
            // second call gives "KK12".
            cell.text = seed + cell.text;
        }
    }
    invalidateIndex();
    emitCells(0, 0, m_rows - 1, m_cols - 1, {Qt::DisplayRole, Qt::EditRole});
    ResetCounters();
}

void RackGridModel::Clear(int rows, int cols)
{
    emit identifiersChanging();
    setSize(1, 1);
    setSize(rows, cols);
    for (int r = 0; r < std::min(rows, m_rows); ++r) {
        for (int c = 0; c < std::min(cols, m_cols); ++c) {
            Cell& cell = cellRef(r, c);
            cell.text.clear();
            cell.counter.Count = 0;
        }
    }
    invalidateIndex();
    emitCells(0, 0, m_rows - 1, m_cols - 1, {Qt::DisplayRole, Qt::EditRole, CountRole});
    emit countersZeroed();
}

QString RackGridModel::trimmedId(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

void RackGridModel::emitCells(int row0, int col0, int row1, int col1, const QList<int>& roles)
{
    emit dataChanged(index(row0, col0), index(row1, col1), roles);
}
