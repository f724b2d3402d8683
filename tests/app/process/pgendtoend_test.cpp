/*
 * Runs the whole chain on one PostgreSQL database through two program folders. orvek-tool in the
 * first folder creates the schema and a model, and the second folder must see that model. The test
 * saves a stock of four devices and starts its first phase. relay-sim then sends 200 records to a
 * workstation that records on the server, and the workstation is stopped with SIGTERM. orvek-tool
 * in the second folder must print the server function's report exactly as a direct query gives it.
 * Neither folder may end up with an embedded database file.
 */
#include "storage/pgserver.h"

#include "common/testsupport.h"
#include "storage/datamodule.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <csignal>

namespace {

const QString PipeName = QStringLiteral("orvek-pg-e2e");

// Two program folders whose settings name the same server database.
class PgEndToEnd : public PgTest
{
protected:
    // Each folder gets settings that name the same server, user and password and turn on traffic
    // recording; its pipe folder is its own.
    void SetUp() override
    {
        PgTest::SetUp();
        // No server for the tests: the fixture skips, and nothing is written.
        if (IsSkipped())
            return;
        ASSERT_TRUE(first.isValid() && second.isValid());
        const PgServer& server = PgServer::instance();
        for (const QTemporaryDir* home : {&first, &second}) {
            const QByteArray ini = "[DB]\r\nProvider=" + server.provider(database).toUtf8() + "\r\nUser=" + server.user.toUtf8()
                + "\r\nPassword=" + server.password.toUtf8() + "\r\nRecordTraffic=1\r\n[Server]\r\nPipeName="
                + PipeName.toUtf8() + "\r\nPipeDir=" + home->path().toUtf8() + "\r\n";
            testsupport::writeFileBytes(home->filePath(QStringLiteral("orvekm.ini")), ini);
        }
    }

    // orvek-tool in a program folder: its exit status and standard output.
    std::pair<int, QString> tool(const QTemporaryDir& home, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-tool"), QStringList{QStringLiteral("--home"), home.path()} + arguments);
        // A tool still running after a minute gives -1 and no output, which fails any status
        // check.
        if (!process.waitForFinished(60000))
            return {-1, {}};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }

    QTemporaryDir first;
    QTemporaryDir second;
};

// Device files are named after the identifiers, and every identifier below starts with this
// prefix.
int deviceFileLines(const QString& folder)
{
    int lines = 0;
    QDirIterator it(folder, {QStringLiteral("3527600600*.txt")}, QDir::Files);
    while (it.hasNext())
        lines += int(testsupport::readFileBytes(it.next()).count("\r\n"));
    return lines;
}

} // namespace

// relay-sim sends to a workstation that records on the server; the site tool
// of another program folder reads the results that the server computes.
TEST_F(PgEndToEnd, RelaySimToWorkstationToServerToTheSiteTool)
{
    // Schema and model are made from the first folder only; the second must see the model through
    // the server.
    ASSERT_EQ(tool(first, {QStringLiteral("db"), QStringLiteral("init")}).first, 0);
    ASSERT_EQ(tool(first, {QStringLiteral("db"), QStringLiteral("add-model"), QStringLiteral("T-PG")}).first, 0);
    EXPECT_EQ(tool(second, {QStringLiteral("db"), QStringLiteral("models")}), std::make_pair(0, QStringLiteral("1\tT-PG\n")));

    // The stock as "Сохранить тест" saves it, its first phase started.
    const QStringList ids = {QStringLiteral("352760060001001"), QStringLiteral("352760060001002"),
                             QStringLiteral("352760060001003"), QStringLiteral("352760060001004")};
    TDM dm;
    dm.setProvider(PgServer::instance().provider(database));
    dm.setUserName(PgServer::instance().user);
    dm.setPassword(PgServer::instance().password);
    ASSERT_TRUE(dm.open()) << dm.lastError().toStdString();
    // One row of four columns; the check holds the test to stock 1, which the report call below
    // also uses.
    const int stock = dm.AddStock(1, 1, 4);
    ASSERT_EQ(stock, 1);
    for (int col = 1; col <= 4; ++col)
        dm.AddDevice(stock, ids[col - 1], 1, col);
    // The first phase is started before any traffic, so the records belong to it.
    dm.AddPSITest(1, stock);

    const QString idsFile = first.filePath(QStringLiteral("ids.lst"));
    testsupport::writeFileBytes(idsFile, ids.join(QLatin1Char('\n')).toUtf8());
    constexpr int Records = 200;
    QProcess relay;
    // relay-sim sends exactly 200 records for the four listed identifiers, then ends.
    relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                {QStringLiteral("--pipe"), PipeName, QStringLiteral("--dir"), first.path(), QStringLiteral("--ids"), idsFile,
                 QStringLiteral("--rate"), QStringLiteral("25"), QStringLiteral("--count"), QString::number(Records),
                 QStringLiteral("--quiet")});
    ASSERT_TRUE(relay.waitForStarted());
    QProcess psi;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The stock the workstation works on comes from the environment and not from the operator.
    env.insert(QStringLiteral("ORVEK_BENCH_STOCK"), QString::number(stock));
    psi.setProcessEnvironment(env);
    psi.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    psi.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-psi"), {QStringLiteral("--home"), first.path()});
    ASSERT_TRUE(psi.waitForStarted(10000));
    // The result is checked only after the process is stopped, so a failed wait does not leave the
    // workstation running.
    const bool heard = testsupport::waitUntil([&] { return deviceFileLines(first.path()) >= Records; }, 60000);
    // The rows reach the server by way of the spool; the end does not wait for them.
    testsupport::waitUntil(
        [&] {
            QSqlQuery count(dm.DB);
            return count.exec(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")) && count.next()
                && count.value(0).toInt() >= Records;
        },
        30000);
    ::kill(psi.processId(), SIGTERM);
    ASSERT_TRUE(psi.waitForFinished(30000));
    relay.waitForFinished(10000);
    // The count in the message shows how many records did arrive.
    ASSERT_TRUE(heard) << deviceFileLines(first.path()) << " records in the device files";
    EXPECT_EQ(psi.exitCode(), 0);
    // Ends the phase, so the report below has results to show.
    dm.FinishPSITest(stock, 1);

    QSqlQuery query(dm.DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(*), count(DISTINCT id_dev) FROM PSI_TRAFFIC")) && query.next());
    // Each record is one row: no loss and no duplicates.
    EXPECT_EQ(query.value(0).toInt(), Records);
    EXPECT_EQ(query.value(1).toInt(), 4);

    // The site tool prints what the server's function gives any client.
    const auto [status, report] = tool(second, {QStringLiteral("db"), QStringLiteral("call"),
                                                QStringLiteral("PSI_DeviceReport"), QString::number(stock)});
    EXPECT_EQ(status, 0);
    QStringList expected = {QStringLiteral("row\tcol\tzn\tid_dev\tresultnu\tresultlo\tresulthi\tresultkp")};
    // Builds the expected text from the same function called directly: its header and tab-joined
    // rows, each ending in a newline.
    ASSERT_TRUE(query.exec(QStringLiteral("select * from PSI_DeviceReport(1)")));
    while (query.next()) {
        QStringList line;
        for (int i = 0; i < query.record().count(); ++i)
            line << query.value(i).toString();
        expected << line.join(QLatin1Char('\t'));
    }
    EXPECT_EQ(report, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    for (int col = 1; col <= 4; ++col)
        EXPECT_TRUE(report.contains(QStringLiteral("1\t%1\t\t%2\t1\t-1\t-1\t-1").arg(col).arg(ids[col - 1]))) << report.toStdString();
    EXPECT_EQ(tool(second, {QStringLiteral("db"), QStringLiteral("call"), QStringLiteral("GetTestsByModel")}),
              std::make_pair(0, QStringLiteral("model\tall_d\tgood\tbad\nT-PG\t4\t4\t0\n")));

    // No embedded database in either folder.
    EXPECT_FALSE(QFileInfo::exists(first.filePath(QStringLiteral("orvek.db"))));
    // Both folders recorded only on the server.
    EXPECT_FALSE(QFileInfo::exists(second.filePath(QStringLiteral("orvek.db"))));
}
