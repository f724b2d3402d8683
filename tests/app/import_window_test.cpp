/*
 * Runs the main window against a relay-sim process that streams records for a 2 by 2 rack of four
 * device ids over a named pipe. While it runs, serial-number workbooks are imported through the
 * Загрузить серийные номера button and a timer samples the rack's total count. One test shows that
 * a workbook whose reader dies ends as a single operator message, and that counting and a later
 * import carry on. The other imports 100000 pairs and checks that the counts keep rising
 * throughout. SetUp waits until the rack has counted something, so every test starts on a live
 * stream.
 */
#include "app/appfixture.h"

#include "app/importaction.h"
#include "bench/rackgridmodel.h"
#include "common/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <optional>

using testsupport::waitUntil;

namespace {

// The same ids go to ids.lst for relay-sim and into the grid, where index i lands at row i/2,
// column i%2; for example, index 3 lands at row 1, column 1.
const QStringList RackIds = {QStringLiteral("352000000000011"), QStringLiteral("352000000000029"),
                             QStringLiteral("352000000000037"), QStringLiteral("352000000000045")};

// The workstation with a rack of four devices that relay-sim keeps sending for.
class ImportWhileCounting : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        const QString home = QFileInfo(homeFile(QStringLiteral("x"))).absolutePath();
        // The ini names the same pipe and folder that relay-sim is started with below, so the
        // window and the simulator meet on one pipe.
        writeIni("[Server]\r\nPipeName=orvek-import\r\nPipeDir=" + home.toUtf8() + "\r\n");
        const QString idsFile = homeFile(QStringLiteral("ids.lst"));
        testsupport::writeFileBytes(idsFile, RackIds.join(QLatin1Char('\n')).toUtf8());
        relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                    {QStringLiteral("--pipe"), QStringLiteral("orvek-import"), QStringLiteral("--dir"), home,
                     QStringLiteral("--ids"), idsFile, QStringLiteral("--rate"), QStringLiteral("50"),
                     QStringLiteral("--quiet")});
        ASSERT_TRUE(relay.waitForStarted());
        ASSERT_TRUE(start());
        window->grid()->setSize(2, 2);
        for (int i = 0; i < RackIds.size(); ++i)
            window->grid()->setCellText(i / 2, i % 2, RackIds[i]);
        // Up to 20 s is allowed for the first record to be counted before any test begins.
        ASSERT_TRUE(waitUntil([&] { return counted() > 0; }, 20000));
    }

    void TearDown() override
    {
        relay.terminate();
        relay.waitForFinished();
        AppFixture::TearDown();
    }

    qint64 counted() const
    {
        qint64 sum = 0;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c)
                sum += window->grid()->cellCount(r, c);
        }
        return sum;
    }

    // Runs the import of "Загрузить серийные номера" on the file to its end,
    // noting the rack's count every 250 ms meanwhile.
    SerialImport::Result importWatching(const QString& file, QList<qint64>* counts)
    {
        ImportAction* action = window->importAction();
        std::optional<SerialImport::Result> result;
        // The slot is tied to the action as its context and stores the result once imported fires;
        // that is what ends the wait below.
        QObject::connect(action, &ImportAction::imported, action, [&](const SerialImport::Result& r) { result = r; });
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { counts->append(counted()); });
        // The chooser returns the given file, so clicking BitBtn1 imports it without a dialog.
        action->setFileChooser([file] { return file; });
        // A sample is taken before the timer starts and another after it stops, so even a fast
        // import leaves at least two counts.
        counts->append(counted());
        sampler.start(250);
        window->BitBtn1->click();
        // The limit of 600000 ms gives the 100000-pair import up to ten minutes.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 600000));
        sampler.stop();
        counts->append(counted());
        // When the wait times out, a default Result is returned rather than reading an empty
        // optional.
        return result.value_or(SerialImport::Result{});
    }

    QProcess relay;
};

} // namespace

// A workbook that kills its reader is a message naming the file; the rack
// goes on counting and the database takes the next workbook.
TEST_F(ImportWhileCounting, ADamagedWorkbookIsAMessageAndTheCountingGoesOn)
{
    const QString file = testsupport::fixturePath(QStringLiteral("workbooks/damaged.xls"));
    QList<qint64> counts;
    const SerialImport::Result result = importWatching(file, &counts);
    EXPECT_FALSE(result.ok());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(file))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("завершилась аварийно"))) << messages[0].toStdString();

    const qint64 after = counted();
    // Fifty more counted records after the failed import show that the intake is still running.
    EXPECT_TRUE(waitUntil([&] { return counted() >= after + 50; }, 20000));
    const SerialImport::Result good = importWatching(testsupport::fixturePath(QStringLiteral("workbooks/serials.xls")), &counts);
    EXPECT_TRUE(good.ok()) << good.error.toStdString();
    QSqlQuery query(dm->DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(*) FROM PSI_ZNOMERA")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 6);
}

// The pairs of a large workbook are stored beside the window: the rack's
// counts keep rising all through the import.
TEST_F(ImportWhileCounting, TheRackCountsOnThroughAnImportOf100000Pairs)
{
    const QString file = homeFile(QStringLiteral("large.xlsx"));
    QProcess make;
    make.start(QStringLiteral("python3"),
               {QStringLiteral(ORVEK_FIXTURES "/workbooks/make_large.py"), file, QStringLiteral("100000")});
    // make_large.py is run with python3 to write the workbook of 100000 pairs, and up to two
    // minutes are allowed for it.
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    QList<qint64> counts;
    const SerialImport::Result result = importWatching(file, &counts);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(result.stored.size(), 2);
    EXPECT_EQ(result.stored[0].size(), 100000);
    QSqlQuery query(dm->DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(*) FROM PSI_ZNOMERA")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 100001);
    EXPECT_EQ(window->lbTestName->text(), QStringLiteral("Получено 1 номеров"));

    // The window's thread served the sampler all along, and between most
    // samples the rack counted records (relay-sim sends 200 a second).
    ASSERT_GE(counts.size(), 8);
    int rising = 0;
    for (qsizetype i = 1; i < counts.size(); ++i)
        rising += counts[i] > counts[i - 1];
    // At least half of the consecutive pairs of samples must rise. For example, 9 samples give 8
    // pairs, so at least 4 rises are needed.
    EXPECT_GE(rising, (counts.size() - 1) / 2) << rising << " of " << counts.size() - 1;
    EXPECT_GT(counts.last(), counts.first());
}
