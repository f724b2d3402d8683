/*
 * Drives the main window against a relay-sim process that talks over a named pipe in the test home
 * folder, then checks the rack watch's counts, its unknown-device list, the grid cells and the
 * summary label. The order matters: the ini must name the pipe before start(), and the stock must
 * be loaded and the phase started before the relay sends. Every check on relayed messages polls,
 * because the messages come from another process.
 */
#include "app/appfixture.h"

#include "app/demo.h"
#include "app/stockactions.h"
#include "bench/rackactivitymodel.h"
#include "bench/rackgridmodel.h"
#include "bench/ui/rackgridview.h"
#include "bench/rackwatch.h"
#include "bench/ui/unknowndevicespanel.h"
#include "common/testsupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>

using testsupport::waitUntil;

// The rack watch on the testing page, fed by relay-sim: an identifier typed
// wrong is heard as unknown and placed, and every device goes silent when the
// relay server stops.
TEST_F(AppFixture, SilentAndUnknownDevicesOnTheTestingPage)
{
    QStringList ids;
    QString error;
    {
        // The demo database is built in its own scope, so this TDM is destroyed before the window
        // opens the database; ids receives the identifiers the rack grid will hold.
        TDM setup;
        ASSERT_EQ(Demo::prepareDatabase(setup, &ids, &error), 1) << error.toStdString();
    }
    const QString home = QFileInfo(homeFile(QStringLiteral("x"))).absolutePath();
    // SilentSeconds=1 lets a device count as silent one second after its last message, so the end
    // of the test waits only briefly; PipeDir is the same folder later passed to relay-sim with
    // --dir.
    writeIni("[Server]\r\nPipeName=orvek-watch\r\nPipeDir=" + home.toUtf8() + "\r\n[Bench]\r\nSilentSeconds=1\r\n");
    // The last device of the rack answers under another identifier.
    QStringList sent = ids;
    const QString stranger = QStringLiteral("352760059999999");
    // Replacing the last identifier leaves one grid device that is never heard, and makes the
    // relay send one identifier that no cell holds: 19 heard of 20, and one unknown.
    sent.last() = stranger;
    const QString idsFile = homeFile(QStringLiteral("ids.lst"));
    testsupport::writeFileBytes(idsFile, sent.join(QLatin1Char('\n')).toUtf8());

    ASSERT_TRUE(start());
    RackWatch* watch = window->rackWatch();
    // The chooser answers 1, so loading the test stock needs no dialog.
    window->stockActions()->setChooser([] { return std::optional<int>(1); });
    window->btLoadTest->click();
    window->btNUStart->click();

    QProcess relay;
    relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                {QStringLiteral("--pipe"), QStringLiteral("orvek-watch"), QStringLiteral("--dir"), home, QStringLiteral("--ids"),
                 idsFile, QStringLiteral("--rate"), QStringLiteral("20"), QStringLiteral("--quiet")});
    ASSERT_TRUE(relay.waitForStarted());

    // Messages arrive at --rate 20 from another process, so this polls for up to 20 seconds
    // instead of checking once.
    ASSERT_TRUE(waitUntil([&] { return watch->summary().heard == 19 && watch->unknown()->rowCount() == 1; }, 20000));
    EXPECT_EQ(watch->unknown()->idAt(0), stranger);
    EXPECT_EQ(window->UnknownPanel->lvUnknown->model()->rowCount(), 1);
    // Cell (3, 4) is the one the test treats as mistyped, so nothing has been counted there.
    EXPECT_EQ(window->grid()->cellCount(3, 4), 0);
    EXPECT_TRUE(waitUntil([&] { return window->lbRackSummary->text() == QStringLiteral("Слышно 19 из 20, молчат 0, неизвестных 1"); }, 5000))
        << window->lbRackSummary->text().toStdString();

    // The operator clears the mistyped cell and puts the heard identifier there.
    window->grid()->setData(window->grid()->index(3, 4), QString());
    // Placing uses the current cell of the grid view and the current row of the unknown list, so
    // both are set before the click.
    window->sG->setCurrentIndex(window->sG->model()->index(3, 4));
    window->UnknownPanel->lvUnknown->setCurrentIndex(watch->unknown()->index(0, 0));
    window->UnknownPanel->btPlaceUnknown->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->grid()->cellText(3, 4), stranger);
    // Once the cell holds the heard identifier, its later messages are counted there and the
    // unknown list empties.
    ASSERT_TRUE(waitUntil([&] { return window->grid()->cellCount(3, 4) > 0; }, 10000));
    EXPECT_EQ(watch->unknown()->rowCount(), 0);

    // The relay server stops: every device heard goes silent, its cell keeps its count.
    relay.terminate();
    relay.waitForFinished();
    // With the relay gone no messages arrive; after the one-second limit all 20 devices count as
    // silent while still counting as heard.
    ASSERT_TRUE(waitUntil([&] { return window->lbRackSummary->text() == QStringLiteral("Слышно 20 из 20, молчат 20, неизвестных 0"); }, 10000))
        << window->lbRackSummary->text().toStdString();
    const QModelIndex cell = window->sG->model()->index(0, 0);
    EXPECT_TRUE(cell.data(RackActivityModel::SilentRole).toBool());
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Сообщений: ")));
    EXPECT_GT(window->grid()->cellCount(0, 0), 0);

    // Clearing the counts also drops the silent flags and the heard total, as the next two checks
    // show.
    window->btClearCnts->click();
    EXPECT_FALSE(cell.data(RackActivityModel::SilentRole).toBool());
    EXPECT_TRUE(waitUntil([&] { return window->lbRackSummary->text() == QStringLiteral("Слышно 0 из 20, молчат 0, неизвестных 0"); }, 5000));
    window->btNUStop->click();
}
