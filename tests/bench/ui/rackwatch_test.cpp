/*
 * Tests RackWatch, which follows a rack grid during a phase: it marks placed devices that go quiet
 * too long, lists identifiers heard but not placed, and supplies tooltips and a summary line.
 * Messages enter through the rig's MessageIntake as records. The intake counts the cells and
 * signals unplaced identifiers, which the fixture connects to the watch. Time comes from an
 * injected clock that is read only on tick(), so silence marks appear only when the test calls
 * at(). A phase is begun by resetting the grid counters and then calling phaseStarted.
 */
#include "bench/ui/benchrig.h"
#include "bench/benchsupport.h"
#include "bench/ui/rackgridview.h"
#include "bench/rackwatch.h"
#include "bench/ui/unknowndevicespanel.h"
#include "common/testsupport.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// The receiving side with a rack watch on a clock the test moves.
struct WatchFixture : ::testing::Test
{
    BenchRig rig;
    // A fixed base time in milliseconds. Tests move the clock by changing this field.
    qint64 now = 1'700'000'000'000;
    RackWatch watch{&rig.grid, rig.regional};

    void SetUp() override
    {
        // The lambda reads the field at each call, so a change to now is seen by the next tick or
        // record.
        watch.setClock([this] { return now; });
        watch.setSilentSeconds(5);
        // Without this connection the watch never learns of unplaced identifiers, and its unknown
        // list stays empty.
        QObject::connect(rig.intake.get(), &MessageIntake::deviceNotInGrid, &watch, &RackWatch::deviceNotInGrid);
        rig.grid.setSize(2, 2);
        rig.grid.setCellText(0, 0, QStringLiteral("111"));
        rig.grid.setCellText(0, 1, QStringLiteral("222"));
        rig.grid.setCellText(1, 0, QStringLiteral("333"));
    }

    void hear(const QString& id, int counter = 0) { rig.intake->handleMessage(benchsupport::makeRecord(id, counter)); }
    // Sets the clock to a whole number of seconds after the base and runs one tick, where silence
    // marks are set.
    void at(qint64 seconds)
    {
        now = 1'700'000'000'000 + seconds * 1000;
        watch.tick();
    }
    void startPhase()
    {
        rig.grid.ResetCounters();
        watch.phaseStarted();
    }
    // Reads the marks from the activity model the watch exposes, not from the grid.
    bool silent(int row, int col) const { return watch.activity()->isSilent(row, col); }
};

TEST_F(WatchFixture, QuietDeviceIsMarkedAfterTheLimitAndUnmarkedWhenHeard)
{
    startPhase();
    // Traced: "111" is heard at 0 and is quiet for exactly 5 s at 5, which is not past the limit.
    // At 6 it has been quiet for 6 s and is marked. "222", heard again at 5, has been quiet for
    // only 1 s.
    at(0);
    hear(QStringLiteral("111"));
    hear(QStringLiteral("222"));
    at(5);
    EXPECT_FALSE(silent(0, 0));   // quiet for exactly the limit
    hear(QStringLiteral("222"));
    at(6);
    EXPECT_TRUE(silent(0, 0));
    EXPECT_FALSE(silent(0, 1));
    EXPECT_FALSE(silent(1, 0));   // never heard: no mark, the cell stays cream
    EXPECT_TRUE(watch.activity()->index(0, 0).data(RackActivityModel::SilentRole).toBool());
    EXPECT_EQ(rig.grid.cellCount(0, 0), 1);   // the count stays as it was

    hear(QStringLiteral("111"));
    // Hearing a device removes its mark at once, without waiting for a tick.
    EXPECT_FALSE(silent(0, 0));
    at(12);
    // At 12, "111" (heard at 6) has been quiet for 6 s and "222" (heard at 5) for 7 s, so both are
    // marked.
    EXPECT_TRUE(silent(0, 0));
    EXPECT_TRUE(silent(0, 1));

    // "Сброс счетчиков" and the end of a phase take every mark away.
    rig.grid.ResetCounters();
    // The record heard next, still at 12, is quiet for 18 s at 30 and is marked again.
    // phaseStopped then clears it.
    watch.countersReset();
    EXPECT_EQ(watch.activity()->silentCount(), 0);
    hear(QStringLiteral("111"));
    at(30);
    EXPECT_TRUE(silent(0, 0));
    watch.phaseStopped();
    EXPECT_FALSE(silent(0, 0));
}

TEST_F(WatchFixture, NoMarksOutsideAPhaseOrWithTheLimitAtZero)
{
    // No phase has started yet, so even 60 s of quiet leaves no mark.
    at(0);
    hear(QStringLiteral("111"));
    at(60);
    EXPECT_FALSE(silent(0, 0));

    startPhase();
    // A limit of zero turns marking off. Raising it back lets the next tick mark the device, heard
    // at 60 s and quiet for 541 s at 601. Setting zero again clears the mark at once.
    watch.setSilentSeconds(0);
    hear(QStringLiteral("111"));
    at(600);
    EXPECT_FALSE(silent(0, 0));
    watch.setSilentSeconds(5);
    at(601);
    EXPECT_TRUE(silent(0, 0));
    watch.setSilentSeconds(0);
    EXPECT_FALSE(silent(0, 0));
}

TEST_F(WatchFixture, SilentCellIsDrawnWithAnAmberCornerOnItsGreenFill)
{
    startPhase();
    at(0);
    hear(QStringLiteral("111"));
    hear(QStringLiteral("222"));
    // "111" was last heard at 0 and is marked at 6. "222", heard at 2, has been quiet for 4 s and
    // is not.
    at(2);
    hear(QStringLiteral("222"));
    at(6);
    RackGridView view;
    view.setModel(watch.activity());
    // The current cell is moved away so that neither sampled cell is drawn as current.
    view.setCurrentIndex(watch.activity()->index(1, 1));
    view.resize(200, 80);
    const QImage image = view.grab().toImage();
    // visualRect is in viewport coordinates and the grab covers the whole view, so the rectangle
    // is shifted by the viewport's offset.
    const QRect silentCell = view.visualRect(watch.activity()->index(0, 0)).translated(view.viewport()->pos());
    const QRect heardCell = view.visualRect(watch.activity()->index(0, 1)).translated(view.viewport()->pos());
    EXPECT_EQ(QColor(image.pixel(silentCell.right() - 2, silentCell.top() + 2)), RackGridView::Amber);
    EXPECT_EQ(QColor(image.pixel(silentCell.left() + 2, silentCell.bottom() - 2)), RackGridView::LightGreen);
    EXPECT_EQ(QColor(image.pixel(heardCell.right() - 2, heardCell.top() + 2)), RackGridView::LightGreen);
}

TEST_F(WatchFixture, TooltipShowsCountLastHeardAndMeanInterval)
{
    startPhase();
    at(0);
    hear(QStringLiteral("111"));
    // With a single message there is no interval yet, so a dash stands in its place.
    EXPECT_EQ(watch.activity()->index(0, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Сообщений: 1\nПоследнее: %1\nСредний интервал: —")
                  .arg(QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("H:mm:ss"))));
    at(2);
    hear(QStringLiteral("111"));
    // Messages arrive at 0 s, 2 s and 5.5 s, so the intervals are 2 s and 3.5 s. Their mean of
    // 2.75 s is shown to one decimal, as "2,8", with a comma.
    now += 3500;
    hear(QStringLiteral("111"));
    EXPECT_EQ(watch.activity()->index(0, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Сообщений: 3\nПоследнее: %1\nСредний интервал: 2,8 с")
                  .arg(QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("H:mm:ss"))));
    // A cell not heard has no tooltip.
    EXPECT_FALSE(watch.activity()->index(0, 1).data(Qt::ToolTipRole).isValid());
}

TEST_F(WatchFixture, UnknownIdentifiersAreListedNewestOnTopWhileAPhaseRuns)
{
    // No phase is running, so the identifier is ignored.
    hear(QStringLiteral("999"));   // before any phase: not listed
    EXPECT_EQ(watch.unknown()->rowCount(), 0);

    startPhase();
    at(1);
    hear(QStringLiteral("998"));
    at(2);
    // The spaces are trimmed, so "999" is a new entry and goes on top. "998", heard again at 3,
    // keeps row 1 with a count of 2 and the newer time.
    hear(QStringLiteral(" 999 "));
    at(3);
    hear(QStringLiteral("998"));
    // A new identifier joins on top; one heard again keeps its place.
    UnknownDevicesModel* list = watch.unknown();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->idAt(1), QStringLiteral("998"));
    EXPECT_EQ(list->countAt(1), 2);
    EXPECT_EQ(list->index(1, UnknownDevicesModel::LastHeardColumn).data().toString(),
              QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("H:mm:ss")));
    EXPECT_EQ(list->idAt(0), QStringLiteral("999"));
    EXPECT_EQ(list->countAt(0), 1);
    // Known devices are never listed.
    hear(QStringLiteral("111"));
    EXPECT_EQ(list->rowCount(), 2);

    // countersReset empties the list, but the phase is still running, so "998" is listed again.
    // Only a new phase empties the list again.
    watch.countersReset();
    EXPECT_EQ(list->rowCount(), 0);
    hear(QStringLiteral("998"));
    EXPECT_EQ(list->rowCount(), 1);
    startPhase();
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(WatchFixture, SelectedUnknownIdentifierStaysSelectedAcrossUpdates)
{
    startPhase();
    hear(QStringLiteral("901"));
    hear(QStringLiteral("902"));
    // The list now reads 903, 902, 901 from the top. Row 1 is "902".
    hear(QStringLiteral("903"));
    RackGridView view;
    view.setModel(watch.activity());
    UnknownDevicesPanel panel(&watch, &view);
    QTableView* list = panel.lvUnknown;
    list->selectRow(1);
    ASSERT_EQ(watch.unknown()->idAt(list->currentIndex().row()), QStringLiteral("902"));

    // Heard again, the rows stay put; a newcomer joins on top and the selection follows its identifier.
    const struct
    {
        // Each update names the identifier heard and the row where "902" is expected afterwards.
        // Newcomers "904" and "905" each push it down one row, while repeats leave it in place.
        const char* heard;
        int selectedRow;
    } updates[] = {{"902", 1}, {"901", 1}, {"904", 2}, {"903", 2}, {"905", 3}};
    for (const auto& u : updates) {
        SCOPED_TRACE(u.heard);
        hear(QString::fromLatin1(u.heard));
        EXPECT_EQ(list->currentIndex().row(), u.selectedRow);
        EXPECT_EQ(watch.unknown()->idAt(list->currentIndex().row()), QStringLiteral("902"));
        ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(list->selectionModel()->selectedRows().first().row(), u.selectedRow);
    }
    // "902" ends in row 3 with a count of 2, from the first update.
    EXPECT_EQ(watch.unknown()->countAt(3), 2);
}

// A cell's count and mark belong to the device in it: erased during a phase
// they go, and a device placed there starts from nothing.
TEST_F(WatchFixture, PlacedDeviceCountsFromZero)
{
    // "333" is counted 3 times at 0 and is marked at 10. "444" is unplaced and goes to the unknown
    // list.
    startPhase();
    at(0);
    for (int i = 0; i < 3; ++i)
        hear(QStringLiteral("333"));
    hear(QStringLiteral("444"));
    at(10);
    ASSERT_TRUE(silent(1, 0));
    ASSERT_EQ(rig.grid.cellCount(1, 0), 3);

    // A stock loaded by the program changes cells and keeps their counts.
    rig.grid.setCellText(1, 0, QString());
    // setCellText is the program's path and keeps the count. setData, the operator's path, treats
    // whitespace-only text as erasing the cell: it zeroes the count and drops the mark, the
    // tooltip and the cell's share of the summary.
    EXPECT_EQ(rig.grid.cellCount(1, 0), 3);
    rig.grid.setCellText(1, 0, QStringLiteral("333"));
    // The operator erases the device.
    ASSERT_TRUE(rig.grid.setData(rig.grid.index(1, 0), QStringLiteral("  ")));
    EXPECT_EQ(rig.grid.cellCount(1, 0), 0);
    EXPECT_FALSE(silent(1, 0));
    EXPECT_FALSE(watch.activity()->index(1, 0).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(watch.summary().silent, 0);

    // The first argument is a row of the unknown list, and an empty returned string means success.
    // The placed "444" starts at a count of 0, unmarked.
    EXPECT_EQ(watch.placeUnknown(0, 1, 0), QString());
    EXPECT_EQ(rig.grid.cellText(1, 0), QStringLiteral("444"));
    EXPECT_EQ(rig.grid.cellCount(1, 0), 0);
    EXPECT_FALSE(silent(1, 0));

    // Heard once a second: a mean interval of one second.
    at(20);
    // Heard at 20, 21 and 22 s, which gives a mean interval of 1.0 s.
    hear(QStringLiteral("444"));
    at(21);
    hear(QStringLiteral("444"));
    at(22);
    hear(QStringLiteral("444"));
    EXPECT_EQ(rig.grid.cellCount(1, 0), 3);
    EXPECT_TRUE(watch.activity()->index(1, 0).data(Qt::ToolTipRole).toString().endsWith(
        QStringLiteral("Средний интервал: 1,0 с")))
        << watch.activity()->index(1, 0).data(Qt::ToolTipRole).toString().toStdString();

    // Outside a phase an emptied cell keeps its count, as the grid always did.
    watch.phaseStopped();
    // Once the phase has stopped, erasing with setData no longer clears the count.
    ASSERT_TRUE(rig.grid.setData(rig.grid.index(1, 0), QString()));
    EXPECT_EQ(rig.grid.cellCount(1, 0), 3);
}

TEST_F(WatchFixture, PlacedIdentifierIsCountedInItsCell)
{
    startPhase();
    hear(QStringLiteral("444"));
    hear(QStringLiteral("445"));
    RackGridView view;
    view.setModel(watch.activity());
    UnknownDevicesPanel panel(&watch, &view);
    testsupport::OperatorMessages operatorMessages;
    // Messages the panel would show the operator are caught here rather than shown. The list now
    // reads "445" on top of "444".
    QStringList& messages = operatorMessages.texts;

    // Not into a cell that holds a device, nor without a chosen identifier.
    view.setCurrentIndex(watch.activity()->index(0, 0));
    // Cell (0,0) holds "111", so placing is refused with one message. Called directly with -1,
    // placeUnknown returns its refusal for a missing choice.
    panel.lvUnknown->setCurrentIndex(watch.unknown()->index(1, 0));
    panel.btPlaceUnknown->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Выберите пустую ячейку сетки")});
    EXPECT_EQ(watch.placeUnknown(-1, 1, 1), QStringLiteral("Выберите идентификатор в списке неизвестных устройств"));

    view.setCurrentIndex(watch.activity()->index(1, 1));
    // Empty cell (1,1) takes the chosen "444" without a new message, and "444" leaves the list.
    panel.btPlaceUnknown->click();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(rig.grid.cellText(1, 1), QStringLiteral("444"));
    ASSERT_EQ(watch.unknown()->rowCount(), 1);
    EXPECT_EQ(watch.unknown()->idAt(0), QStringLiteral("445"));

    hear(QStringLiteral("444"));
    hear(QStringLiteral("444"));
    // Later records of "444" are counted in its cell and do not bring it back to the list.
    EXPECT_EQ(rig.grid.cellCount(1, 1), 2);
    EXPECT_EQ(watch.unknown()->rowCount(), 1);
}

TEST_F(WatchFixture, SummaryLineAgreesWithTheGrid)
{
    QStringList lines;
    QObject::connect(&watch, &RackWatch::summaryChanged, [&](const QString& text) { lines << text; });
    startPhase();
    // startPhase already emits the line, with 3 placed cells and nothing heard.
    EXPECT_EQ(lines.last(), QStringLiteral("Слышно 0 из 3, молчат 0, неизвестных 0"));
    at(0);
    hear(QStringLiteral("111"));
    hear(QStringLiteral("222"));
    hear(QStringLiteral("777"));
    at(3);
    hear(QStringLiteral("222"));
    at(7);
    // Traced: "111" (heard at 0) has been quiet for 7 s at 7 and is marked. "222" (heard at 3) is
    // not. "777" is unknown. The expected line therefore gives 2 heard of 3, 1 silent, 1 unknown.
    const RackWatch::Summary s = watch.summary();
    int heard = 0;
    int placed = 0;
    int silentCells = 0;
    // Recomputes each figure straight from the grid and the marks, so the summary must agree with
    // them and not merely with the expected text.
    for (int r = 0; r < rig.grid.rowCount(); ++r) {
        for (int c = 0; c < rig.grid.columnCount(); ++c) {
            placed += !rig.grid.cellText(r, c).isEmpty();
            heard += rig.grid.cellCount(r, c) > 0;
            silentCells += silent(r, c);
        }
    }
    EXPECT_EQ(s.heard, heard);
    EXPECT_EQ(s.placed, placed);
    EXPECT_EQ(s.silent, silentCells);
    EXPECT_EQ(s.unknown, watch.unknown()->rowCount());
    EXPECT_EQ(lines.last(), QStringLiteral("Слышно 2 из 3, молчат 1, неизвестных 1"));
}

} // namespace
