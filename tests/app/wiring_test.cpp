/*
 * Runs the whole main window, started through AppFixture, and presses its buttons as an operator
 * would. The first test prepares a demo database, starts the relay-sim process on a named pipe set
 * in the ini file, then loads stock 1, runs and stops a phase while the rack is counted from the
 * relay's reports, and writes the stock and device reports. It also checks that a report fails
 * with exactly one message once its patterns are deleted. The other tests cover the grid buttons
 * and the modal test browser.
 */
#include "app/appfixture.h"

#include "app/captionpanel.h"
#include "app/demo.h"
#include "app/firststart.h"
#include "app/panelstatusbar.h"
#include "app/stockactions.h"
#include "bench/ui/journal.h"
#include "bench/rackgridmodel.h"
#include "common/testsupport.h"
#include "reports/ui/reportpanes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimer>

using testsupport::waitUntil;

namespace {

// Returns the first column of the first row as an int, or -1 when the query fails or returns no
// rows.
int scalar(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// The road of a test through the window: the stock is loaded, relay-sim sends,
// a phase runs and the rack is counted, then the reports are written.
TEST_F(AppFixture, StockPhaseCountingAndReportsThroughTheButtons)
{
    QStringList ids;
    QString error;
    {
        // The setup data module exists only inside this block, so it is gone before the window
        // opens its own connection.
        TDM setup;
        const int stock = Demo::prepareDatabase(setup, &ids, &error);
        ASSERT_EQ(stock, 1) << error.toStdString();
    }
    // The fixture's home directory, taken as the folder of a file path inside it.
    const QString home = QFileInfo(homeFile(QStringLiteral("x"))).absolutePath();
    ASSERT_TRUE(installDefaultPatterns(home, QStringLiteral(ORVEK_BIN_DIR)));
    // The pipe name and directory in the ini must match the --pipe and --dir arguments given to
    // relay-sim below.
    writeIni("[Server]\r\nPipeName=orvek-wiring\r\nPipeDir=" + home.toUtf8() + "\r\n");
    const QString idsFile = homeFile(QStringLiteral("ids.lst"));
    testsupport::writeFileBytes(idsFile, ids.join(QLatin1Char('\n')).toUtf8());
    QProcess relay;
    relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                {QStringLiteral("--pipe"), QStringLiteral("orvek-wiring"), QStringLiteral("--dir"), home,
                 QStringLiteral("--ids"), idsFile, QStringLiteral("--rate"), QStringLiteral("20"), QStringLiteral("--quiet")});
    ASSERT_TRUE(relay.waitForStarted());

    ASSERT_TRUE(start());
    // The chooser replaces the stock dialog and always picks stock 1, the one that prepareDatabase
    // returned.
    window->stockActions()->setChooser([] { return std::optional<int>(1); });
    window->btLoadTest->click();
    EXPECT_EQ(window->grid()->cellText(0, 0), ids.first());
    EXPECT_EQ(window->grid()->cellText(3, 4), ids.last());
    EXPECT_EQ(window->Stock.TestNo, 1);
    EXPECT_EQ(window->sb->panelText(1), QStringLiteral("Выборка №1"));
    ASSERT_TRUE(window->btNUStart->isEnabled());

    window->btNUStart->click();
    EXPECT_TRUE(window->indPanel->isVisibleTo(window.get()));
    EXPECT_FALSE(window->headPanel->isVisibleTo(window.get()));
    EXPECT_EQ(window->indPanel->text(), QStringLiteral("Идет  тест в НУ"));
    EXPECT_TRUE(window->TestTimer->isActive());
    // Waits up to 20 seconds until the relay has counted both the first and the last cell of the
    // rack.
    EXPECT_TRUE(waitUntil([&] { return window->grid()->cellCount(3, 4) > 0 && window->grid()->cellCount(0, 0) > 0; }, 20000));
    EXPECT_TRUE(window->sb->panelText(0).startsWith(QStringLiteral("Соединились с "))) << window->sb->panelText(0).toStdString();
    EXPECT_GT(window->journal()->lineCount(), 0);
    // A text file named after the first device id appears in the home directory.
    EXPECT_TRUE(QFile::exists(homeFile(ids.first() + QStringLiteral(".txt"))));

    window->btNUStop->click();
    EXPECT_TRUE(window->headPanel->isVisibleTo(window.get()));
    // Stopping the phase must close exactly one type-1 run for stock 1 by setting its end time.
    EXPECT_EQ(scalar(dm->DB, QStringLiteral("select count(*) from PSI_TESTS where idstock=1 and test_type=1 and dtend is not null")), 1);

    window->btLoadReportTest->click();
    EXPECT_EQ(window->Stock.ReportTest, 1);
    ASSERT_TRUE(window->btReport->isEnabled());
    window->btReport->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(window->Stock.TestFile.isEmpty());
    // Each of the three report panes must point at a file that exists.
    for (ReportPane* pane : {window->W, window->WD, window->WT})
        EXPECT_TRUE(QFile::exists(pane->currentFile())) << pane->objectName().toStdString();
    EXPECT_EQ(window->Stock.arr.size(), 4);

    // Entering the first device id and pressing BitBtn3 must give that device's own .htm report in
    // pane W.
    window->edID->setText(ids.first());
    window->BitBtn3->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(window->W->currentFile().endsWith(ids.first() + QStringLiteral(".htm")));

    // A report that cannot be built ends its action with the reason shown.
    ASSERT_TRUE(QDir(homeFile(QStringLiteral("PATTERNS"))).removeRecursively());
    window->btReport->click();
    EXPECT_EQ(messages.size(), 1);

    relay.terminate();
    relay.waitForFinished();
}

TEST_F(AppFixture, GridButtonsReachTheRack)
{
    ASSERT_TRUE(start());
    window->edRows->setValue(2);
    window->edCols->setValue(3);
    EXPECT_EQ(window->grid()->rowCount(), 2);
    EXPECT_EQ(window->grid()->columnCount(), 3);
    window->grid()->setCellText(1, 2, QStringLiteral("23"));
    window->btPlaceAll->click();
    // btPlaceAll puts "11111" in front of every cell text: "23" becomes "1111123", and an empty
    // cell becomes "11111".
    EXPECT_EQ(window->grid()->cellText(1, 2), QStringLiteral("1111123"));
    EXPECT_EQ(window->grid()->cellText(0, 0), QStringLiteral("11111"));
    window->grid()->count(1, 2);
    window->btClearCnts->click();
    EXPECT_EQ(window->grid()->cellCount(1, 2), 0);
    window->btClear->click();
    EXPECT_EQ(window->grid()->cellText(1, 2), QString());
}

TEST_F(AppFixture, ReportsButtonOpensTheTestBrowserModally)
{
    addModels({QStringLiteral("M1")});
    ASSERT_TRUE(start());
    QString shown;
    // The click below blocks inside the modal dialog's own event loop; this zero-delay timer fires
    // within that loop, records the dialog's name and closes it, which lets click() return.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            shown = modal->objectName();
            modal->close();
        }
    });
    window->Button1->click();
    EXPECT_EQ(shown, QStringLiteral("fTests"));
    // Closing the browser without a choice leaves the current stock number at zero.
    EXPECT_EQ(window->Stock.TestNo, 0);
}
