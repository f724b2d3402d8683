#include "bench/ui/rackgridview.h"

#include "bench/rackactivitymodel.h"
#include "bench/rackgridmodel.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

const QColor RackGridView::Cream(255, 251, 240);
const QColor RackGridView::LightGreen(187, 255, 187);
const QColor RackGridView::Amber(255, 176, 0);

namespace {

constexpr int CellWidth = 64;
constexpr int CellHeight = 24;
constexpr int TextIndent = 5;

// A cell of a silent device: an amber frame round it and a small triangle in
// its top right corner, both clear of the identifier and the count.
constexpr int SilentFrame = 2;
constexpr int SilentCorner = 7;
// A range of cells is framed, keeping each cell's own colour.
constexpr int SelectionFrame = 2;
// The smallest font the grid shrinks to so that every column shows.
constexpr qreal SmallestPointSize = 7.0;

void drawFrame(QPainter* painter, const QRect& rect, const QColor& colour, int width)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    const QRect r = rect.adjusted(0, 0, 1, 1);   // a cell's rect ends one short of the grid line
    painter->drawRect(r.left(), r.top(), r.width(), width);
    painter->drawRect(r.left(), r.bottom() - width + 1, r.width(), width);
    painter->drawRect(r.left(), r.top(), width, r.height());
    painter->drawRect(r.right() - width + 1, r.top(), width, r.height());
}

// Draws one cell: the identifier at the top, the count one line below it.
class RackCellDelegate final : public QStyledItemDelegate
{
public:
    explicit RackCellDelegate(RackGridView* view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int count = index.data(RackGridModel::CountRole).toInt();
        // Only a grid with the keyboard focus marks its current cell, so the
        // cell's own colour shows while the operator works elsewhere.
        const bool focused = m_view->hasFocus() && index == m_view->currentIndex();
        const QColor background = focused ? QColor(Qt::black) : count > 0 ? RackGridView::LightGreen : RackGridView::Cream;
        const QColor text = focused ? QColor(Qt::white) : QColor(Qt::black);

        painter->save();
        painter->fillRect(option.rect, background);
        painter->setPen(text);
        const QFont font = m_view->cellFont();
        painter->setFont(font);
        const QFontMetrics metrics(font);
        QRect line = option.rect.adjusted(TextIndent, 0, 0, 0);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
        if (count > 0) {
            line.translate(0, metrics.height());
            painter->drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::number(count));
        }
        if (index.data(RackActivityModel::SilentRole).toBool())
            drawSilentMark(painter, option.rect);
        if (!focused && (option.state & QStyle::State_Selected) && m_view->selectionModel()->selectedIndexes().size() > 1)
            drawFrame(painter, option.rect, m_view->palette().color(QPalette::Highlight), SelectionFrame);
        painter->restore();
    }

private:
    static void drawSilentMark(QPainter* painter, const QRect& rect)
    {
        drawFrame(painter, rect, RackGridView::Amber, SilentFrame);
        const QPoint corner = rect.topRight() + QPoint(1, 0);
        const QPolygon triangle({corner - QPoint(SilentCorner, 0), corner, corner + QPoint(0, SilentCorner)});
        painter->setPen(Qt::NoPen);
        painter->setBrush(RackGridView::Amber);
        painter->drawPolygon(triangle);
    }

    RackGridView* m_view;
};

} // namespace

RackGridView::RackGridView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new RackCellDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(CellWidth);
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(CellHeight);
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The arrows move inside the grid; Tab goes on to the next control.
    setTabKeyNavigation(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Cream);
    setPalette(p);
    m_cellFont = font();
}

void RackGridView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    scheduleFitColumns();
    if (!selectionModel())
        return;
    // Cells that come into view or leave it change the longest identifier.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                        &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
        connect(model, signal, this, &RackGridView::scheduleFitColumns);
    connect(model, &QAbstractItemModel::modelReset, this, &RackGridView::scheduleFitColumns);
    // The current cell is drawn apart, so both the old and the new one repaint.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (previous.isValid())
                    update(previous);
                if (current.isValid())
                    update(current);
            });
}

void RackGridView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    update(currentIndex());
}

void RackGridView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    update(currentIndex());
}

void RackGridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (topLeft != bottomRight || roles != QList<int>{RackGridModel::CountRole}) {
        if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
            scheduleFitColumns();
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    m_pendingCells.insert({topLeft.row(), topLeft.column()});
    if (!m_updateQueued) {
        m_updateQueued = true;
        QMetaObject::invokeMethod(this, &RackGridView::updatePendingCells, Qt::QueuedConnection);
    }
}

void RackGridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    scheduleFitColumns();
}

void RackGridView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_cellFont = font();
        scheduleFitColumns();
    }
}

void RackGridView::scheduleFitColumns()
{
    // Loading a stock sets every cell one by one; measure once afterwards.
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QMetaObject::invokeMethod(this, &RackGridView::fitColumns, Qt::QueuedConnection);
}

int RackGridView::cellWidthFor(const QFont& font) const
{
    int width = CellWidth;
    if (QAbstractItemModel* m = model()) {
        const QFontMetrics metrics(font);
        for (int row = 0; row < m->rowCount(); ++row) {
            for (int col = 0; col < m->columnCount(); ++col) {
                const QString text = m->index(row, col).data(Qt::DisplayRole).toString();
                if (!text.isEmpty())
                    width = std::max(width, metrics.horizontalAdvance(text) + 2 * TextIndent);
            }
        }
    }
    return width;
}

int RackGridView::roomForColumns() const
{
    int room = maximumViewportSize().width();
    const QAbstractItemModel* m = model();
    if (m && m->rowCount() * verticalHeader()->defaultSectionSize() > maximumViewportSize().height())
        room -= verticalScrollBar()->sizeHint().width();
    return room;
}

void RackGridView::fitColumns()
{
    m_fitQueued = false;
    const int columns = model() ? std::max(1, model()->columnCount()) : 1;
    const int room = roomForColumns();
    m_cellFont = font();
    int width = cellWidthFor(m_cellFont);
    // Too wide for the window: the columns share its width, in a smaller font
    // where that is all it takes; when even the smallest is too wide, the grid
    // keeps its own font and scrolls.
    if (columns * width > room && m_cellFont.pointSizeF() > SmallestPointSize) {
        QFont smaller = m_cellFont;
        for (qreal size = m_cellFont.pointSizeF() - 0.5; size >= SmallestPointSize; size -= 0.5) {
            smaller.setPointSizeF(size);
            if (columns * cellWidthFor(smaller) <= room) {
                m_cellFont = smaller;
                width = room / columns;
                break;
            }
        }
    }
    viewport()->update();
    QHeaderView* header = horizontalHeader();
    header->setDefaultSectionSize(width);
    for (int col = 0; col < header->count(); ++col)
        header->resizeSection(col, width);
}

void RackGridView::updatePendingCells()
{
    m_updateQueued = false;
    if (QAbstractItemModel* m = model()) {
        for (const auto& [row, col] : std::as_const(m_pendingCells)) {
            const QModelIndex cell = m->index(row, col);
            if (cell.isValid())
                update(cell);
        }
    }
    m_pendingCells.clear();
}

void bindRackSizeEdits(RackGridModel* model, QSpinBox* edRows, QSpinBox* edCols)
{
    edRows->setRange(INT_MIN, INT_MAX);
    edCols->setRange(INT_MIN, INT_MAX);
    QObject::connect(edRows, &QSpinBox::valueChanged, model, [model](int value) {
        model->setRowCount(value);
        model->EnsureCounters();
    });
    QObject::connect(edCols, &QSpinBox::valueChanged, model, [model](int value) {
        model->setColumnCount(value);
        model->EnsureCounters();
    });
}
