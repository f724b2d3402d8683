/*
 * Drives the model statistics page against a test database. It checks the counts grid and bar
 * chart, the first-pass yield grid and line over all time or over a period, and keyboard focus
 * leaving both grids. Figures change only when SpeedButton1 is clicked or SpeedButton1Click is
 * called, and the tests insert rows in between to show this. Two tests on ReportPane check that it
 * creates no browser view until it is shown with a file.
 */
#include "reports/ui/modelstats.h"

#include "reports/ui/reportpanes.h"
#include "common/testsupport.h"
#include "reports/reportsfixture.h"
#include "storage/stockhistory.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QDateEdit>
#include <QLineSeries>
#include <QTableView>
#include <QToolButton>
#include <QWebEngineView>

class ModelStatsTest : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        // A fatal failure in the base SetUp may leave dm empty, so nothing more is done.
        if (HasFatalFailure())
            return;
        exec(u("CREATE TABLE fx_stat(model, all_d, good, bad)"));
        exec(u("INSERT INTO fx_stat VALUES ('М-200', 10, 8, 2), ('М-300', 4, 1, 3)"));
        // The statement named qModelsStat is replaced by sums per model ordered by model, so М-200
        // is row 0 and М-300 is row 1.
        dm->overrideStatement(u("qModelsStat"), u("SELECT model, SUM(all_d) AS All_D, SUM(good) AS Good, SUM(bad) AS Bad"
                                  " FROM fx_stat GROUP BY model ORDER BY model"));
    }

    // Copies a bar set's heights in index order, so they can be compared with a plain list.
    static QList<qreal> values(const QBarSet* set)
    {
        QList<qreal> result;
        for (int i = 0; i < set->count(); ++i)
            result << set->at(i);
        return result;
    }
};

TEST_F(ModelStatsTest, GridAndChartShowTheFiguresOfTheLastRefresh)
{
    ModelStatsPage stats(*dm);
    testsupport::OperatorMessages operatorMessages;
    QStringList& messages = operatorMessages.texts;
    QAbstractItemModel* grid = stats.DBGrid1->model();
    ASSERT_NE(grid, nullptr);
    // Before the first refresh the grid has no rows and the chart has no series.
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_TRUE(stats.chartView->chart()->series().isEmpty());

    // The click reaches the refresh through the button. Later steps call SpeedButton1Click
    // directly, with the same result.
    stats.SpeedButton1->click();
    ASSERT_EQ(grid->rowCount(), 2);
    QStringList titles;
    for (int c = 0; c < grid->columnCount(); ++c)
        titles << grid->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({u("Модель"), u("Всего"), u("Прошли тесты"), u("Не прошли тесты")}));
    EXPECT_EQ(grid->index(1, 0).data().toString(), u("М-300"));
    EXPECT_EQ(grid->index(1, 3).data().toInt(), 3);
    ASSERT_EQ(stats.chartView->chart()->series().size(), 1);
    auto* series = qobject_cast<QBarSeries*>(stats.chartView->chart()->series().first());
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->count(), 2);
    EXPECT_EQ(series->barSets()[0]->label(), u("Прошли тесты"));
    // The first bar set is tests passed (8 for М-200, 1 for М-300), and the second is tests failed
    // (2 and 3).
    EXPECT_EQ(values(series->barSets()[0]), QList<qreal>({8, 1}));
    EXPECT_EQ(values(series->barSets()[1]), QList<qreal>({2, 3}));

    // New tests change the figures only at the next press.
    exec(u("INSERT INTO fx_stat VALUES ('М-200', 5, 5, 0)"));
    // The new row for М-200 is not seen until the refresh, after which Good is 8 + 5 = 13.
    EXPECT_EQ(grid->index(0, 2).data().toInt(), 8);
    stats.SpeedButton1Click();
    EXPECT_EQ(grid->index(0, 2).data().toInt(), 13);
    series = qobject_cast<QBarSeries*>(stats.chartView->chart()->series().first());
    EXPECT_EQ(values(series->barSets()[0]), QList<qreal>({13, 1}));
    EXPECT_TRUE(messages.isEmpty());

    // A database error is shown; grid and chart are left empty.
    dm->overrideStatement(u("qModelsStat"), u("SELECT model FROM nowhere"));
    stats.SpeedButton1Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u("nowhere"))) << messages[0].toStdString();
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_TRUE(stats.chartView->chart()->series().isEmpty());
}

TEST(ReportPane, TheEngineIsNotLoadedUntilThePaneIsShown)
{
    ReportPane pane;
    pane.setObjectName(QStringLiteral("W"));
    // Before the pane is shown, navigate only records the file, so currentFile is set while no
    // view exists.
    pane.navigate(QStringLiteral("/tmp/report.htm"));
    EXPECT_EQ(pane.view(), nullptr);
    EXPECT_EQ(pane.findChild<QWebEngineView*>(), nullptr);
    EXPECT_EQ(pane.currentFile(), QStringLiteral("/tmp/report.htm"));
}

TEST(ReportPane, APaneShownWithNothingToShowDoesNotLoadTheEngine)
{
    // The reports page is the first one shown at start-up.
    ReportPane pane;
    // processEvents lets the show take effect. With no file given, the pane still creates no view.
    pane.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.view(), nullptr);
    EXPECT_EQ(pane.findChild<QWebEngineView*>(), nullptr);
}

// The first-pass yield beside the counts, over all time and over a period.
TEST_F(ReportsTest, YieldGridAndChartLineFollowThePeriod)
{
    // For Т-7301, device 1 fails its first test and passes later, while device 2 passes at once,
    // so 1 of 2 pass first time: 50%. For Т-8800, one device passes: 100%.
    stockhistory::add(dm->DB, u("Т-7301"), u("1"), {{2, false}, {6, true}});
    stockhistory::add(dm->DB, u("Т-7301"), u("2"), {{3, true}});
    stockhistory::add(dm->DB, u("Т-8800"), u("3"), {{10, true}});
    ModelStatsPage stats(*dm);
    testsupport::OperatorMessages operatorMessages;
    QStringList& messages = operatorMessages.texts;
    EXPECT_FALSE(stats.edFrom->isEnabled());
    // With the period unchecked, the date edit is disabled and periodFrom gives a null date.
    EXPECT_EQ(stats.periodFrom(), QDate());

    // Joins each grid row's cells with '|', so a row compares as one string.
    auto shown = [&] {
        QStringList rows;
        const QAbstractItemModel* grid = stats.YieldGrid->model();
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << grid->index(r, c).data().toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    };
    // Gives the points of the first line series, which holds the yield. The bars are in other
    // series.
    auto line = [&]() -> QList<QPointF> {
        for (QAbstractSeries* series : stats.chartView->chart()->series()) {
            if (auto* yield = qobject_cast<QLineSeries*>(series))
                return yield->points();
        }
        return {};
    };

    stats.SpeedButton1->click();
    // Columns are model, devices tested, devices passing first time, and yield percent.
    EXPECT_EQ(shown(), (QStringList{u("Т-7301|2|1|50"), u("Т-8800|1|1|100")}));
    // x is the model's row index and y its yield.
    EXPECT_EQ(line(), (QList<QPointF>{{0, 50}, {1, 100}}));
    // The counts of the grid above are over all time, as before.
    EXPECT_EQ(stats.DBGrid1->model()->index(0, 1).data().toInt(), 3);

    // 4 to 31 March: device 1 was first tested on the 2nd, so only device 3 has its first pass here.
    stats.cbPeriod->setChecked(true);
    EXPECT_TRUE(stats.edFrom->isEnabled());
    stats.edFrom->setDate(QDate(2026, 3, 4));
    stats.edTo->setDate(QDate(2026, 3, 31));
    stats.SpeedButton1Click();
    // Т-7301 keeps its row with zero counts and an empty yield, because 0 of 0 gives no
    // percentage. The line skips it, leaving only the point of row 1.
    EXPECT_EQ(shown(), (QStringList{u("Т-7301|0|0|"), u("Т-8800|1|1|100")}));
    EXPECT_EQ(line(), (QList<QPointF>{{1, 100}}));

    auto emptyMark = [&](QTableView* grid) {
        return grid->viewport()->findChild<QLabel*>(grid->objectName() + QStringLiteral("Empty"));
    };
    // The mark is a label on the grid's viewport named after the grid's objectName followed by
    // "Empty".
    ASSERT_NE(emptyMark(stats.YieldGrid), nullptr);
    EXPECT_TRUE(emptyMark(stats.YieldGrid)->isHidden());
    // The shorter period holds no first tests, so the yield grid and the line both come out empty,
    // without any error message.
    stats.edTo->setDate(QDate(2026, 3, 5));
    stats.SpeedButton1Click();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(line().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    // An empty period says so under the header.
    EXPECT_FALSE(emptyMark(stats.YieldGrid)->isHidden());
    EXPECT_EQ(emptyMark(stats.YieldGrid)->text(), u("нет данных"));
    // The counts grid still has its rows, so its mark stays hidden.
    EXPECT_TRUE(emptyMark(stats.DBGrid1)->isHidden());
}

namespace {

// sendEvent delivers at once, bypassing the event queue, so callers still run processEvents before
// checking where focus went.
void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

// Tab walks from control to control: into each grid and out of it again,
// so the period after the grids is reached by keyboard.
TEST_F(ReportsTest, TabLeavesBothStatisticsGrids)
{
    stockhistory::add(dm->DB, u("Т-7301"), u("1"), {{2, false}, {6, true}});
    stockhistory::add(dm->DB, u("Т-8800"), u("3"), {{10, true}});
    ModelStatsPage stats(*dm);
    stats.resize(900, 500);
    // Focus checks need a visible, active window.
    stats.show();
    stats.activateWindow();
    stats.SpeedButton1Click();
    // Checking the period enables its date edits, giving Tab a place to go after the grids.
    stats.cbPeriod->setChecked(true);
    QCoreApplication::processEvents();
    for (QTableView* grid : {stats.DBGrid1, stats.YieldGrid}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        ASSERT_GT(grid->model()->rowCount(), 0);
        grid->setFocus();
        // A current cell is set, so the Tab press happens with a cell selected inside the grid.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QCoreApplication::processEvents();
        ASSERT_TRUE(grid->hasFocus());
        pressKey(grid, Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_FALSE(grid->hasFocus());
        EXPECT_NE(QApplication::focusWidget(), nullptr);
        grid->setFocus();
        QCoreApplication::processEvents();
        pressKey(grid, Qt::Key_Backtab);
        QCoreApplication::processEvents();
        EXPECT_FALSE(grid->hasFocus());
    }
    // From the grid above, Tab comes to the period in a few steps, never back into a grid cell.
    stats.DBGrid1->setFocus();
    QWidget* reached = nullptr;
    // Up to six presses from the counts grid, stopping as soon as cbPeriod holds focus.
    for (int step = 0; step < 6 && reached != stats.cbPeriod; ++step) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        reached = QApplication::focusWidget();
    }
    EXPECT_EQ(reached, stats.cbPeriod);
}
