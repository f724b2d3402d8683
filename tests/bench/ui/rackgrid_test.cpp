/*
 * Tests RackGridModel, a grid of device identifiers with a message counter per cell, and
 * RackGridView, which draws it. The model tests resize the grid through setters and bound spin
 * boxes and show that cells beyond the visible size keep their text and counts while lookups and
 * counting ignore them. They also cover identifier lookup order and trimming, the change signals
 * of counting, and the seeding and clearing helpers. The view tests show real widgets, call
 * processEvents after each change, then grab the viewport and read pixels inside cell rectangles.
 */
#include "bench/rackgridmodel.h"
#include "bench/ui/rackgridview.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <climits>
#include <gtest/gtest.h>

namespace {

// Lays texts out row-major over the current column count: with 3 columns, text 4 lands in row 1,
// column 1. Both callers pass exactly rows times columns texts.
void fill(RackGridModel& grid, const QStringList& texts)
{
    for (int i = 0; i < texts.size(); ++i)
        grid.setCellText(i / grid.columnCount(), i % grid.columnCount(), texts[i]);
}

TEST(RackGrid, StartsAsElevenByFourWithCountersAtZero)
{
    RackGridModel grid;
    EXPECT_EQ(grid.rowCount(), 11);
    EXPECT_EQ(grid.columnCount(), 4);
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(grid.cellCount(r, c), 0);
}

TEST(RackGrid, SpinEditsResizeWithoutLimits)
{
    RackGridModel grid;
    QSpinBox edRows;
    QSpinBox edCols;
    bindRackSizeEdits(&grid, &edRows, &edCols);
    // The edits keep the full int range; all limiting is done by the model, as the values set
    // below show.
    EXPECT_EQ(edRows.minimum(), INT_MIN);
    EXPECT_EQ(edRows.maximum(), INT_MAX);

    edRows.setValue(3);
    edCols.setValue(2);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.cellCount(2, 1), 0);

    // Sizes below one are raised to one (0 and -7 both give 1), and sizes above the model's bound
    // are lowered to RackGridModel::MaxSide.
    edRows.setValue(0);
    EXPECT_EQ(grid.rowCount(), 1);
    edCols.setValue(-7);
    EXPECT_EQ(grid.columnCount(), 1);
    edRows.setValue(INT_MAX);
    EXPECT_EQ(grid.rowCount(), RackGridModel::MaxSide);
}

TEST(RackGrid, ShrinkingHidesCellsAndGrowingBringsThemBack)
{
    RackGridModel grid;
    grid.setSize(5, 2);
    grid.setCellText(3, 0, QStringLiteral("404"));
    grid.setCellText(4, 1, QStringLiteral("502"));
    grid.count(3, 0);
    grid.count(4, 1);
    grid.count(4, 1);

    // Shrinking hides rows without erasing them: FindDevice skips the hidden "404", and the count
    // on hidden (4,1) is dropped. Growing back shows the old texts and counts, 1 and 2, unchanged.
    grid.setRowCount(3);
    EXPECT_EQ(grid.FindDevice(QStringLiteral("404")), GridCell{});
    grid.count(4, 1); // outside: nothing
    grid.setRowCount(5);
    EXPECT_EQ(grid.cellText(3, 0), QStringLiteral("404"));
    EXPECT_EQ(grid.cellText(4, 1), QStringLiteral("502"));
    EXPECT_EQ(grid.cellCount(3, 0), 1);
    EXPECT_EQ(grid.cellCount(4, 1), 2);
    EXPECT_EQ(grid.FindDevice(QStringLiteral("404")), (GridCell{3, 0}));
}

TEST(RackGrid, FindDeviceTrimsAndTakesTheFirstInRowMajorOrder)
{
    RackGridModel grid;
    grid.setSize(3, 3);
    fill(grid, {QStringLiteral("a"), QStringLiteral("dup"), QStringLiteral(" \tpad\r\n "),
                QStringLiteral("dup"), QString(), QStringLiteral("Case"),
                QStringLiteral("x y"), QStringLiteral("dup"), QStringLiteral("\x01z\x1f")});
    // "dup" sits at (0,1), (1,0) and (2,1), and row-major order returns (0,1). Both the asked
    // identifier and the cell text lose leading and trailing whitespace and control characters, so
    // padded "pad" and "\x01z\x1f" match. Inner spaces stay and case matters, so "case" finds
    // nothing. An empty identifier finds the first empty cell, (1,1). A miss returns a default
    // GridCell.
    struct Case { QString id; GridCell cell; };
    const Case cases[] = {
        {QStringLiteral("dup"), {0, 1}},
        {QStringLiteral("pad"), {0, 2}},
        {QStringLiteral("  pad  "), {0, 2}},
        {QStringLiteral("z"), {2, 2}},
        {QStringLiteral("x y"), {2, 0}},
        {QStringLiteral("case"), {}},
        {QStringLiteral("nothing"), {}},
        {QString(), {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.FindDevice(c.id), c.cell) << c.id.toStdString();

    // Typing into a cell is seen by the next search.
    grid.setData(grid.index(0, 0), QStringLiteral("dup"));
    // setData is the same path as an edit in the view. After it, (0,0) is the first "dup", and "a"
    // is gone.
    EXPECT_EQ(grid.FindDevice(QStringLiteral("dup")), (GridCell{0, 0}));
    EXPECT_EQ(grid.FindDevice(QStringLiteral("a")), GridCell{});
}

TEST(RackGrid, CountingAnnouncesOnlyTheCountedCell)
{
    RackGridModel grid;
    QList<std::pair<QModelIndex, QModelIndex>> changes;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) { changes.append({a, b}); });
    // Each count emits dataChanged for that one index only, once per call. The counter is also
    // readable through CountRole.
    grid.count(2, 3);
    grid.count(2, 3);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].first, grid.index(2, 3));
    EXPECT_EQ(changes[0].second, grid.index(2, 3));
    EXPECT_EQ(grid.cellCount(2, 3), 2);
    EXPECT_EQ(grid.data(grid.index(2, 3), RackGridModel::CountRole).toInt(), 2);

    grid.ResetCounters();
    EXPECT_EQ(grid.cellCount(2, 3), 0);
}

TEST(RackGrid, PlaceAllPutsTheSeedInFrontAndResetsCounters)
{
    RackGridModel grid;
    grid.setSize(2, 2);
    grid.setCellText(0, 0, QStringLiteral("23"));
    grid.count(0, 0);
    // PlaceAll resizes to the asked size, puts the seed in front of each cell's text and zeroes
    // the counters. "23" becomes "1111123", and the empty (1,1) becomes just the seed.
    grid.PlaceAll(QStringLiteral("11111"), 2, 2);
    EXPECT_EQ(grid.cellText(0, 0), QStringLiteral("1111123"));
    EXPECT_EQ(grid.cellText(1, 1), QStringLiteral("11111"));
    EXPECT_EQ(grid.cellCount(0, 0), 0);
    EXPECT_EQ(grid.FindDevice(QStringLiteral("1111123")), (GridCell{0, 0}));

    // With a 2 by 1 size, only column 0 gets the seed ("9 " plus "1111123"). The hidden (0,1)
    // keeps its text and can still be read through cellText.
    grid.PlaceAll(QStringLiteral("9 "), 2, 1);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.columnCount(), 1);
    EXPECT_EQ(grid.cellText(0, 0), QStringLiteral("9 1111123"));
    EXPECT_EQ(grid.cellText(0, 1), QStringLiteral("11111")); // hidden, untouched

    // No rows asked for: one row stays and no text changes.
    grid.PlaceAll(QStringLiteral("7"), 0, 3);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.cellText(0, 0), QStringLiteral("9 1111123"));
}

TEST(RackGrid, ClearEmptiesTheCellsOfTheAskedSize)
{
    RackGridModel grid;
    grid.setSize(3, 3);
    fill(grid, {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    grid.count(0, 0);
    grid.count(2, 2);
    // Clear resizes and empties text and counts only inside the new size. Cell (2,2) lay outside,
    // so it keeps "9" and its count of 1 when the grid grows back.
    grid.Clear(2, 2);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.cellText(0, 0), QString());
    EXPECT_EQ(grid.cellText(1, 1), QString());
    EXPECT_EQ(grid.cellCount(0, 0), 0);
    grid.setSize(3, 3);
    EXPECT_EQ(grid.cellText(2, 2), QStringLiteral("9"));
    EXPECT_EQ(grid.cellCount(2, 2), 1);

    // Negative sizes are raised to 1 by 1, so only (0,0) is emptied and (0,2) keeps "3".
    grid.Clear(-1, -1);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.columnCount(), 1);
    grid.setSize(3, 3);
    EXPECT_EQ(grid.cellText(0, 2), QStringLiteral("3"));
}

// The cell colours as drawn: cream until heard, light green with the count,
// the current cell white on black while the grid has the keyboard focus.
TEST(RackGridView, DrawsCellsByTheirCounts)
{
    RackGridModel grid;
    QWidget window;
    auto* view = new RackGridView(&window);
    // The button is only there to take the keyboard focus away from the grid later.
    auto* elsewhere = new QPushButton(QStringLiteral("Начало"), &window);
    view->setObjectName(QStringLiteral("sG"));
    view->setModel(&grid);
    view->setGeometry(0, 0, 400, 360);
    elsewhere->setGeometry(0, 370, 100, 24);
    window.resize(400, 400);
    grid.setCellText(0, 0, QStringLiteral("A"));
    grid.setCellText(0, 1, QStringLiteral("B"));
    grid.count(0, 1);
    grid.count(2, 2);
    view->setCurrentIndex(grid.index(2, 2));
    window.show();
    window.activateWindow();
    view->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(view->hasFocus());

    auto pixelOf = [&](const QImage& image, int row, int col) {
        const QRect r = view->visualRect(grid.index(row, col));
        // Samples 50 px right of and 3 px below the cell's top-left corner, a spot the fill covers
        // and the text does not.
        return QColor(image.pixel(r.left() + 50, r.top() + 3));
    };
    const QImage image = view->viewport()->grab().toImage();
    // Counts pixels with lightness below 100 in the cell's lower half, 2 px inside the borders. A
    // cream cell with no count has none there.
    auto darkPixelsInLowerHalf = [&](int row, int col) {
        const QRect r = view->visualRect(grid.index(row, col));
        int dark = 0;
        for (int y = r.top() + r.height() / 2; y < r.bottom() - 1; ++y)
            for (int x = r.left() + 2; x < r.right() - 1; ++x)
                dark += QColor(image.pixel(x, y)).lightness() < 100;
        return dark;
    };
    EXPECT_EQ(pixelOf(image, 0, 0), RackGridView::Cream);
    EXPECT_EQ(pixelOf(image, 0, 1), RackGridView::LightGreen);
    // The current cell is filled black while the view has focus, even though (2,2) was counted.
    EXPECT_EQ(pixelOf(image, 2, 2), QColor(Qt::black));
    EXPECT_EQ(darkPixelsInLowerHalf(0, 0), 0);
    EXPECT_GT(darkPixelsInLowerHalf(0, 1), 0); // the count under the identifier

    // The operator moves on to a phase button: the current cell shows its own state.
    elsewhere->setFocus();
    // Without focus, the current cell is drawn by its own count, here green.
    QApplication::processEvents();
    ASSERT_FALSE(view->hasFocus());
    EXPECT_EQ(pixelOf(view->viewport()->grab().toImage(), 2, 2), RackGridView::LightGreen);

    view->setFocus();
    // After the reset, the counted (0,1) goes back to cream, while the focused current cell stays
    // black.
    grid.ResetCounters();
    QApplication::processEvents();
    const QImage after = view->viewport()->grab().toImage();
    EXPECT_EQ(pixelOf(after, 0, 1), RackGridView::Cream);
    EXPECT_EQ(pixelOf(after, 2, 2), QColor(Qt::black));
}

// Columns widen to the longest identifier so that whole identifiers show, and
// narrow again (never below 64 pixels) when it goes.
TEST(RackGridView, ColumnsFitTheLongestIdentifier)
{
    RackGridModel grid;
    RackGridView view;
    view.setModel(&grid);
    view.resize(200, 200);
    view.show();
    QApplication::processEvents();
    // An empty grid starts at the 64 px floor.
    EXPECT_EQ(view.columnWidth(0), 64);

    const QString longest = QStringLiteral("352760050001001");
    grid.setCellText(1, 2, longest);
    grid.setCellText(0, 0, QStringLiteral("35276005"));
    QApplication::processEvents();
    // The wanted width is the longest text's advance plus 5 px of padding on each side. Every
    // column gets it, not only column 2, which holds the text.
    const int wanted = QFontMetrics(view.font()).horizontalAdvance(longest) + 2 * 5;
    ASSERT_GT(wanted, 64);
    for (int col = 0; col < grid.columnCount(); ++col)
        EXPECT_EQ(view.columnWidth(col), wanted) << col;
    // The window is narrower than the grid: it scrolls.
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);

    // The drawn identifier is whole: its last digit is inside the cell.
    view.resize(800, 200);
    // Widened so that the whole cell lies inside the grabbed image.
    QApplication::processEvents();
    const QImage image = view.viewport()->grab().toImage();
    const QRect cell = view.visualRect(grid.index(1, 2));
    ASSERT_TRUE(image.rect().contains(cell));
    int darkInTail = 0;
    // Scans a strip one digit wide just left of the 5 px right padding, over one line height. Dark
    // pixels there mean the last digit was drawn rather than cut off.
    for (int y = cell.top() + 1; y < cell.top() + QFontMetrics(view.font()).height(); ++y)
        for (int x = cell.right() - 5 - QFontMetrics(view.font()).horizontalAdvance(QLatin1Char('1')); x < cell.right() - 2; ++x)
            darkInTail += QColor(image.pixel(x, y)).lightness() < 100;
    EXPECT_GT(darkInTail, 0);

    // Growing the grid shows more columns of the same width; clearing narrows it.
    grid.setColumnCount(6);
    // Added columns take the shared width.
    QApplication::processEvents();
    EXPECT_EQ(view.columnWidth(5), wanted);
    // Clear at the full size empties every cell, so the width falls back to 64.
    grid.Clear(11, 6);
    QApplication::processEvents();
    EXPECT_EQ(view.columnWidth(2), 64);
}

} // namespace
