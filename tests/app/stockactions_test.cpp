/*
 * Drives the save and load actions of StockActions against real Qt widgets and a real embedded
 * database. SetUp seeds three models, wires every widget and callback into a
 * StockActions::Targets, and fixes both the clock and the stock chooser so that file names and
 * loaded ids are predictable. Each test fills the rack with fillRack, calls a button handler, then
 * checks the database rows, the written text file, the captions, the shared ReportContext and the
 * recorded callbacks and operator messages.
 */
#include "app/stockactions.h"
#include "bench/rackgridmodel.h"
#include "bench/ui/rackgridview.h"
#include "common/testsupport.h"
#include "storage/storagefixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <optional>

namespace {

// The controls and fields of the main window that saving and loading touch,
// as real widgets on a real embedded database.
class StockActionsTest : public StorageTest
{
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // Ids that are not the positions in the list plus one.
        exec(QStringLiteral("INSERT INTO models(id, name) VALUES(7, 'T-7301'), (3, 'T-7302'), (12, 'Т-7303')"));
        cbModels.addItem(QStringLiteral("T-7301"), 7);
        cbModels.addItem(QStringLiteral("T-7302"), 3);
        cbModels.addItem(QStringLiteral("Т-7303"), 12);
        // QSpinBox defaults to 0..99, and a rack size outside that range would be clamped
        // silently; the wide range lets the edits show whatever size the actions write back.
        edRows.setRange(-1000, 1000);
        edCols.setRange(-1000, 1000);
        bindRackSizeEdits(&grid, &edRows, &edCols);
        // This initial caption is the value that the failing save and the failing load must leave
        // untouched.
        Label11.setText(QStringLiteral("Тест не сохранен"));
        btReport.setEnabled(false);

        StockActions::Targets t;
        t.dm = dm.get();
        t.grid = &grid;
        t.edRows = &edRows;
        t.edCols = &edCols;
        t.cbModels = &cbModels;
        t.Label11 = &Label11;
        t.testPanel = &testPanel;
        t.btReport = &btReport;
        // Each callback only records what it receives, so the tests can check the status text,
        // every reported database write failure and how many times the phase buttons were enabled.
        t.setStatusPanel1 = [this](const QString& text) { panel1 = text; };
        t.showDatabaseWrite = [this](const QString& failure) { writeFailures << failure; };
        t.enablePhaseButtons = [this] { ++phaseButtonsEnabled; };
        t.stock = &stock;
        actions = std::make_unique<StockActions>(t, RegionalSettings::russian());
        // The fixed moment 2015-12-11 14:05 decides the saved file name,
        // T-7302_11_12_15_14_05.txt, and the header date 11.12.2015.
        actions->setClock([] { return QDateTime(QDate(2015, 12, 11), QTime(14, 5)); });
        // The chooser answers with whatever `chosen` holds when a load button is pressed; an empty
        // optional acts as a cancelled choice.
        actions->setChooser([this] { return chosen; });
    }

    // Fills a 3 by 4 rack with device texts built from the 1-based row and column, so cell (0,0)
    // holds "8611" and cell (2,2) holds "8633". The texts keep their surrounding spaces, so the
    // tests also check that saving trims them.
    void fillRack()
    {
        grid.setSize(3, 4);
        grid.EnsureCounters();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                grid.setCellText(r, c, QStringLiteral(" 86%1%2 ").arg(r + 1).arg(c + 1));
        // Leaving the last cell empty makes the stored device count (11) differ from the rack
        // volume (12).
        grid.setCellText(2, 3, QString());
    }

    // Reads the cells in row-major order, giving a list that can be compared with an expected flat
    // list.
    QStringList cellTexts()
    {
        QStringList list;
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                list << grid.cellText(r, c);
        return list;
    }

    RackGridModel grid;
    QSpinBox edRows;
    QSpinBox edCols;
    QComboBox cbModels;
    QLabel Label11;
    QLabel testPanel;
    QPushButton btReport;
    QString panel1;
    QStringList writeFailures;   // one per save: empty when written
    int phaseButtonsEnabled = 0;
    ReportContext stock;
    // These references point into `stock`, so the assertions read the same ReportContext that
    // StockActions changes.
    int& TestNo = stock.TestNo;
    int& ReportTest = stock.ReportTest;
    QString& Model = stock.Model;
    int& Rows = stock.Rows;
    int& Cols = stock.Cols;
    QDateTime& TestDate = stock.TestDate;
    std::array<StockPeriod, 4>& periods = stock.periods;
    std::optional<int> chosen;
    testsupport::OperatorMessages operatorMessages;
    // An alias for the message texts that the operator has been shown during the test.
    QStringList& shown = operatorMessages.texts;
    std::unique_ptr<StockActions> actions;
};

} // namespace

TEST_F(StockActionsTest, SavingARackStoresItAndSetsTheCaption)
{
    fillRack();
    cbModels.setCurrentIndex(1);
    actions->btSaveTestClick();

    // TestNo starts at zero in the context, so a positive value shows that the save assigned a
    // stock id.
    ASSERT_GT(TestNo, 0);
    EXPECT_EQ(count(QStringLiteral("PSI_stock"), QStringLiteral("id=%1 AND model=3 AND rows=3 AND cols=4").arg(TestNo)), 1);
    const QStringList stored = devices(TestNo);
    // Only the 11 non-empty cells are stored. Each row is written as 1-based "row,col:text" with
    // the text trimmed, so cell (0,0) becomes "1,1:8611".
    EXPECT_EQ(stored.size(), 11);
    EXPECT_EQ(stored.first(), QStringLiteral("1,1:8611"));
    EXPECT_EQ(stored.last(), QStringLiteral("3,3:8633"));
    // The caption states the full rack volume, 3 × 4 = 12, and counts the empty cell as well.
    EXPECT_EQ(Label11.text(), QStringLiteral("Выборка № %1 объем 12 шт.").arg(TestNo));
    EXPECT_EQ(phaseButtonsEnabled, 1);
    EXPECT_TRUE(shown.isEmpty());

    // The file goes into the TESTS folder under the fixture directory. Its name joins the model
    // name with the fixed clock in the form dd_MM_yy_hh_mm.
    const QByteArray file =
        testsupport::readFileBytes(QDir(dir.filePath(QStringLiteral("TESTS"))).filePath("T-7302_11_12_15_14_05.txt"));
    // Each rack row is written as its trimmed texts, every one followed by a space, and the line
    // ends in CRLF; the empty last cell still adds its separator, which gives "8633  ".
    EXPECT_EQ(file, QStringLiteral("TestNo: %1 Model: T-7302 R: 3 C: 4 Date: 11.12.2015\r\n"
                                   "8611 8612 8613 8614 \r\n8621 8622 8623 8624 \r\n8631 8632 8633  \r\n")
                        .arg(TestNo)
                        .toLatin1());
}

TEST_F(StockActionsTest, SavingWithoutAModelStoresNothing)
{
    fillRack();
    // Index -1 leaves the combo with no selection, so the save stops before it touches the
    // database or creates the folder.
    cbModels.setCurrentIndex(-1);
    actions->btSaveTestClick();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Не выбрана модель")});
    EXPECT_EQ(count(QStringLiteral("PSI_stock")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("TESTS"))));
    EXPECT_EQ(Label11.text(), QStringLiteral("Тест не сохранен"));
    EXPECT_EQ(phaseButtonsEnabled, 0);
}

TEST_F(StockActionsTest, RefusedDevicesAreShownAfterTheSave)
{
    // The trigger rejects only device 8622. The save must go on with the other ten devices and
    // keep the stock.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON PSI_TEST_DEVICES WHEN NEW.ID_DEV = '8622' "
                        "BEGIN SELECT RAISE(ABORT, 'уже в другой выборке'); END"));
    fillRack();
    actions->btSaveTestClick();
    ASSERT_GT(TestNo, 0);
    EXPECT_EQ(devices(TestNo).size(), 10);
    ASSERT_EQ(shown.size(), 1);
    // The refusal is reported after the save has finished, as the device id followed by the
    // database's message.
    EXPECT_TRUE(shown[0].contains(QStringLiteral("8622 — уже в другой выборке"))) << shown[0].toStdString();
    EXPECT_EQ(Label11.text(), QStringLiteral("Выборка № %1 объем 12 шт.").arg(TestNo));
}

TEST_F(StockActionsTest, RefusedStockIsShownAndNothingIsStored)
{
    // This trigger aborts the stock insert itself, so no id is assigned and neither the device
    // rows nor the file are written.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON PSI_stock BEGIN SELECT RAISE(ABORT, 'нет'); END"));
    fillRack();
    actions->btSaveTestClick();
    EXPECT_EQ(TestNo, 0);
    EXPECT_EQ(count(QStringLiteral("PSI_stock")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("TESTS"))));
    ASSERT_EQ(shown.size(), 1);
    // The operator sees the initial caption text followed by the database message, while
    // showDatabaseWrite receives the bare message.
    EXPECT_EQ(shown[0], QStringLiteral("Тест не сохранен нет"));
    EXPECT_EQ(writeFailures, QStringList({QStringLiteral("нет")}));
    EXPECT_EQ(Label11.text(), QStringLiteral("Тест не сохранен"));
}

TEST_F(StockActionsTest, LoadingForTestingRebuildsTheWindow)
{
    fillRack();
    cbModels.setCurrentIndex(2);
    actions->btSaveTestClick();
    const int saved = TestNo;
    // A run of test_type 2 for the saved stock, which the load must place in periods[1].
    exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES"
                        "(%1, 2, '2024-05-01 09:00:00.000', '2024-05-01 10:00:00.000')").arg(saved));

    // Another layout in the window: bigger grid, other model, counted cells, periods of another stock.
    grid.setSize(5, 5);
    grid.EnsureCounters();
    grid.setCellText(4, 4, QStringLiteral("left over"));
    // Increments the counter of cell (0,0), so the test can check that loading for testing resets
    // the counters.
    grid.count(0, 0);
    cbModels.setCurrentIndex(0);
    // A stale period left from another stock, which the load must clear because the loaded stock
    // has no run of type 1.
    periods[0] = {QDateTime::currentDateTime(), QDateTime::currentDateTime()};
    TestNo = 0;

    chosen = saved;
    actions->btLoadTestClick();
    EXPECT_EQ(TestNo, saved);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(edRows.value(), 3);
    EXPECT_EQ(edCols.value(), 4);
    // Rows and Cols in the context are updated together with the grid and the spin boxes.
    EXPECT_EQ(Rows * Cols, 12);
    // The texts come back trimmed, and the empty cell comes back as an empty string.
    EXPECT_EQ(cellTexts(), (QStringList{"8611", "8612", "8613", "8614", "8621", "8622", "8623", "8624", "8631",
                                        "8632", "8633", ""}));
    EXPECT_EQ(grid.cellCount(0, 0), 0);
    EXPECT_EQ(cbModels.currentData().toInt(), 12);   // selected by id, not by position
    EXPECT_EQ(Model, QStringLiteral("Т-7303"));
    EXPECT_TRUE(TestDate.isValid());
    EXPECT_FALSE(periods[0].start.isValid());        // cleared: no run of type 1
    EXPECT_EQ(periods[1].start, QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    EXPECT_EQ(Label11.text(), QStringLiteral("Выборка № %1 объем 12 шт.").arg(saved));
    EXPECT_EQ(panel1, QStringLiteral("Выборка №%1").arg(saved));
    EXPECT_TRUE(btReport.isEnabled());
    // The count is one from the save earlier in this test plus one from the load.
    EXPECT_EQ(phaseButtonsEnabled, 2);   // the save and the load
    // A load for testing leaves the report number at its initial zero.
    EXPECT_EQ(ReportTest, 0);
}

TEST_F(StockActionsTest, LoadingForReportsSetsBothNumbersAndLeavesCountersAndButtons)
{
    fillRack();
    actions->btSaveTestClick();
    const int saved = TestNo;
    // This counter must survive the report load, which leaves the counters alone, unlike the load
    // for testing.
    grid.count(1, 1);
    TestNo = 0;
    phaseButtonsEnabled = 0;

    chosen = saved;
    actions->btLoadReportTestClick();
    EXPECT_EQ(ReportTest, saved);
    EXPECT_EQ(TestNo, saved);
    // The report load writes its caption into testPanel and sets both ReportTest and TestNo, yet
    // does not enable the phase buttons.
    EXPECT_EQ(testPanel.text(), QStringLiteral("Выборка № %1 объем 12 шт.").arg(saved));
    EXPECT_EQ(grid.cellCount(1, 1), 1);
    EXPECT_EQ(phaseButtonsEnabled, 0);
    EXPECT_TRUE(btReport.isEnabled());
}

TEST_F(StockActionsTest, CancelledOrFailedLoadKeepsTheGrid)
{
    // The cancelled choice changes nothing: the report button stays disabled and the caption keeps
    // its initial text.
    chosen.reset();
    actions->btLoadTestClick();
    EXPECT_FALSE(btReport.isEnabled());
    EXPECT_EQ(Label11.text(), QStringLiteral("Тест не сохранен"));

    // A stock that is gone: the error is shown, the grid and the model stay.
    fillRack();
    cbModels.setCurrentIndex(1);
    // No stock with id 4242 exists, so the load fails after the choice has been made.
    chosen = 4242;
    actions->btLoadTestClick();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("4242"))) << shown[0].toStdString();
    EXPECT_EQ(operatorMessages.kinds[0], OperatorMessage::Kind::Error);
    // The cell still holds its untrimmed text with spaces, which proves the grid was not rebuilt.
    EXPECT_EQ(grid.cellText(0, 0), QStringLiteral(" 8611 "));
    EXPECT_EQ(cbModels.currentIndex(), 1);
    // TestNo still takes the chosen id even though the load failed, and the status panel receives
    // no text.
    EXPECT_EQ(TestNo, 4242);
    EXPECT_TRUE(panel1.isEmpty());
}
