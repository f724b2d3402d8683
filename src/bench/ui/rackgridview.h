#pragma once

#include <QSet>
#include <QTableView>

class QSpinBox;
class RackGridModel;

// The rack grid on screen: cream until a cell's device is heard, light green
// with the count under the identifier afterwards, the current cell white on
// black while the grid has the keyboard focus, the cells of a range framed.
// Cells are 24 pixels high and 64 wide, or as wide as the longest identifier
// of the grid; editable. A rack too wide for the window shares its width in a
// smaller font when that makes every column show. A silent device's cell (on
// a RackActivityModel) is framed in amber with a small amber triangle in its
// top right corner, clear of its text.
class RackGridView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RackGridView)

public:
    static const QColor Cream;      // RGB 255, 251, 240
    static const QColor LightGreen; // RGB 187, 255, 187
    static const QColor Amber;      // the mark of a silent device

    explicit RackGridView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    // Every column as wide as the longest text of the grid in its font (at
    // least 64 pixels); runs by itself once the texts or the size change.
    void fitColumns();
    // The font the cells are drawn in: the grid's own, or a smaller one that
    // lets every column show.
    const QFont& cellFont() const { return m_cellFont; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A burst of counts repaints each counted cell once per pass of the event
    // loop instead of once per message.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void updatePendingCells();
    void scheduleFitColumns();
    int cellWidthFor(const QFont& font) const;
    // The width the columns may take without a horizontal scroll bar.
    int roomForColumns() const;

    QSet<std::pair<int, int>> m_pendingCells;
    bool m_updateQueued = false;
    bool m_fitQueued = false;
    QFont m_cellFont;
};

// The spin edits of the rack size: no limits, each change resizes the grid
// (below 1 gives 1) and keeps every cell's counter.
void bindRackSizeEdits(RackGridModel* model, QSpinBox* edRows, QSpinBox* edCols);
