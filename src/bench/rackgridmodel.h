#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

// The message count of one rack position since the last reset.
struct TCounter
{
    int Count = 0;
};

// Row and column of a rack cell, 0-based; both -1 when there is none.
struct GridCell
{
    int row = -1;
    int col = -1;
    bool found() const { return row >= 0 && col >= 0; }
    bool operator==(const GridCell&) const = default;
};

// The rack grid: one identifier text and one TCounter per cell. Cells keep
// their text and counter independently of the current size, so shrinking hides
// the outer cells and growing shows them again as they were. Every change goes
// through the methods below and is announced with dataChanged for exactly the
// cells that changed.
class RackGridModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RackGridModel)

public:
    enum Role {
        CountRole = Qt::UserRole + 1, // int: the cell's counter
        RoleEnd
    };

    static constexpr int InitialRows = 11;
    static constexpr int InitialCols = 4;
    // The largest side the grid takes; a larger value is cut to it.
    static constexpr int MaxSide = 1000;

    explicit RackGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Size: below 1 gives 1, above MaxSide gives MaxSide.
    void setRowCount(int rows);
    void setColumnCount(int cols);
    void setSize(int rows, int cols);

    QString cellText(int row, int col) const;
    void setCellText(int row, int col, const QString& text);
    int cellCount(int row, int col) const;

    // Every cell inside the current size holds a counter.
    void EnsureCounters();
    // Count := 0 for every cell inside the current size.
    void ResetCounters();
    // First cell in row-major order whose trimmed text equals the trimmed id.
    GridCell FindDevice(const QString& id) const;
    // More messages for the cell (one by default); dataChanged for that cell only.
    void count(int row, int col, int records = 1);
    // More messages for the cell of the identifier (FindDevice); false when no
    // cell holds it.
    bool countHeard(const QString& id, int records = 1);
    // Count := 0 for one cell; dataChanged for that cell when it had a count,
    // cellZeroed whatever it had.
    void resetCount(int row, int col);

    // "Расставить": the size becomes rows x cols (each at least 1), every cell of
    // rows x cols gets the seed put in front of its text, counters go to 0.
    void PlaceAll(const QString& seed, int rows, int cols);
    // "Очистить": the size becomes rows x cols, and every cell of rows x cols is
    // emptied with its counter at 0.
    void Clear(int rows, int cols);

    // Leading and trailing blanks and control characters removed.
    static QString trimmedId(const QString& text);

signals:
    // The operator typed into the cell (setData); the program's own changes
    // through setCellText do not say this.
    void cellEdited(int row, int col);
    // Every counter went to 0 (ResetCounters, PlaceAll, Clear), or the one of
    // this cell (resetCount): records heard before and not yet counted must
    // not count afterwards.
    void countersZeroed();
    void cellZeroed(int row, int col);
    // A cell's identifier or the size is about to change: records heard
    // before are to be counted in the cells as they still are.
    void identifiersChanging();

private:
    struct Cell
    {
        QString text;
        TCounter counter;
    };

    const Cell* cellAt(int row, int col) const;
    Cell& cellRef(int row, int col);
    void invalidateIndex() { m_indexValid = false; }
    void rebuildIndex() const;
    void emitCells(int row0, int col0, int row1, int col1, const QList<int>& roles);

    int m_rows = InitialRows;
    int m_cols = InitialCols;
    // Every cell ever used, rows of columns; grown, never shrunk.
    QVector<QVector<Cell>> m_cells;
    // Trimmed text -> first cell in row-major order inside the current size.
    mutable QHash<QString, GridCell> m_index;
    mutable bool m_indexValid = false;
};
