#include "storage/pgserver.h"

#include "common/testsupport.h"
#include "databasecheck.h"
#include "storage/datamodule.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <iostream>

// The workstation recording on a server, killed outright at full intake speed,
// then started again: the spool in its folder kept what the server did not
// have yet, and the next start sends it.
namespace {

const QString PipeName = QStringLiteral("orvek-pg-crash");

// relay-sim's generated identifiers: 11111 and the position.
int deviceFileLines(const QString& folder)
{
    int lines = 0;
    QDirIterator it(folder, {QStringLiteral("11111*.txt")}, QDir::Files);
    while (it.hasNext())
        lines += int(testsupport::readFileBytes(it.next()).count("\r\n"));
    return lines;
}

// With `traced`, the workstation says on stderr when its window is up, and so
// when a stop signal reaches its orderly end.
void startWorkstation(QProcess& psi, const QTemporaryDir& home, bool traced = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    if (traced)
        env.insert(QStringLiteral("ORVEK_BENCH_TRACE"), QStringLiteral("1"));
    psi.setProcessEnvironment(env);
    psi.setProcessChannelMode(traced ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    psi.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-psi"), {QStringLiteral("--home"), home.path()});
}

int serverRows(TDM& dm, const char* sql)
{
    QSqlQuery query(dm.DB);
    return query.exec(QString::fromLatin1(sql)) && query.next() ? query.value(0).toInt() : -1;
}

class PgCrash : public PgTest
{
protected:
    // The settings of a workstation recording on the test's database, in home.
    void configure(const QTemporaryDir& home)
    {
        const PgServer& server = PgServer::instance();
        testsupport::writeFileBytes(home.filePath(QStringLiteral("orvekm.ini")),
                                    "[DB]\r\nProvider=" + server.provider(database).toUtf8() + "\r\nUser="
                                        + server.user.toUtf8() + "\r\nPassword=" + server.password.toUtf8()
                                        + "\r\nRecordTraffic=1\r\n[Server]\r\nPipeName=" + PipeName.toUtf8()
                                        + "\r\nPipeDir=" + home.path().toUtf8() + "\r\n");
    }

    void openModule(TDM& dm)
    {
        const PgServer& server = PgServer::instance();
        dm.setProvider(server.provider(database));
        dm.setUserName(server.user);
        dm.setPassword(server.password);
        dm.setSchemaUpgrade(true);
        ASSERT_TRUE(dm.open()) << dm.lastError().toStdString();
    }

    static void startRelay(QProcess& relay, const QTemporaryDir& home)
    {
        relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                    {QStringLiteral("--pipe"), PipeName, QStringLiteral("--dir"), home.path(), QStringLiteral("--rows"),
                     QStringLiteral("4"), QStringLiteral("--cols"), QStringLiteral("5"), QStringLiteral("--rate"),
                     QStringLiteral("0"), QStringLiteral("--quiet")});
        ASSERT_TRUE(relay.waitForStarted(10000));
    }

    // Started again, the workstation sends what the spool kept; it ends at once when told.
    static void drainTheSpool(const QTemporaryDir& home)
    {
        const QString spool = home.filePath(QStringLiteral("traffic-spool.db"));
        QProcess again;
        startWorkstation(again, home, true);
        ASSERT_TRUE(again.waitForStarted(10000));
        QByteArray said;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                said += again.readAllStandardError();
                return said.contains("orvek-bench: shown");
            },
            60000))
            << said.toStdString();
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return scalarOfFile(spool, QStringLiteral("select count(*) from spool")) == 0; }, 60000));
        QElapsedTimer ending;
        ending.start();
        ::kill(again.processId(), SIGTERM);
        ASSERT_TRUE(again.waitForFinished(30000));
        EXPECT_LT(ending.elapsed(), 5000);
        EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    }

    // The workstation's folder configured for the test's database, the
    // database open here, and the relay sending at full speed.
    void startRecording()
    {
        ASSERT_TRUE(home.isValid());
        configure(home);
        ASSERT_NO_FATAL_FAILURE(openModule(dm));
        ASSERT_NO_FATAL_FAILURE(startRelay(relay, home));
    }

    void TearDown() override
    {
        dm.close();
        PgTest::TearDown();
    }

    QTemporaryDir home;
    TDM dm;
    QProcess relay;
};

} // namespace

TEST_F(PgCrash, SigkillAtFullSpeedLosesAtMostTheLastSecondOfTrafficRows)
{
    ASSERT_NO_FATAL_FAILURE(startRecording());
    QProcess psi;
    startWorkstation(psi, home);
    ASSERT_TRUE(psi.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return deviceFileLines(home.path()) >= 20000; }, 60000));
    // The lines of the last second before the kill bound what may be missing.
    const int secondBefore = deviceFileLines(home.path());
    QThread::msleep(1000);
    ::kill(psi.processId(), SIGKILL);
    ASSERT_TRUE(psi.waitForFinished(20000));
    relay.terminate();
    ASSERT_TRUE(relay.waitForFinished(10000));
    const int killed = deviceFileLines(home.path());
    const QString spool = home.filePath(QStringLiteral("traffic-spool.db"));
    const int spooled = scalarOfFile(spool, QStringLiteral("select count(*) from spool"));
    EXPECT_GE(spooled, 0);

    ASSERT_NO_FATAL_FAILURE(drainTheSpool(home));

    const int rows = serverRows(dm, "SELECT count(*) FROM PSI_TRAFFIC");
    const int distinct = serverRows(dm, "SELECT count(*) FROM (SELECT DISTINCT id_dev, dt, cnt FROM PSI_TRAFFIC) x");
    EXPECT_LE(distinct, killed);
    EXPECT_LE(killed - distinct, killed - secondBefore) << distinct << " rows of " << killed;
    std::cout << "SIGKILL at full speed, PostgreSQL: " << killed << " records received, " << killed - secondBefore
              << " in the last second, " << killed - distinct << " lost, " << spooled << " sent from the spool after, "
              << rows - distinct << " stored twice\n";
    EXPECT_EQ(rows, distinct) << "rows stored twice";
}

// Killed again and again while the relay sends at full speed, and started
// again each time: the server keeps every row it got once, and each kill
// loses at most the rows of its last second.
TEST_F(PgCrash, KillLoopStoresEveryRowOnce)
{
    constexpr int Kills = 5;
    ASSERT_NO_FATAL_FAILURE(startRecording());
    int mayBeLost = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        QProcess psi;
        startWorkstation(psi, home);
        ASSERT_TRUE(psi.waitForStarted(10000));
        const int from = deviceFileLines(home.path());
        ASSERT_TRUE(testsupport::waitUntil([&] { return deviceFileLines(home.path()) >= from + 5000; }, 60000));
        const int secondBefore = deviceFileLines(home.path());
        // A different moment of the forwarder's work each time.
        QThread::msleep(static_cast<unsigned long>(1000 + 150 * kill));
        ::kill(psi.processId(), SIGKILL);
        ASSERT_TRUE(psi.waitForFinished(20000));
        mayBeLost += deviceFileLines(home.path()) - secondBefore;
    }
    relay.terminate();
    ASSERT_TRUE(relay.waitForFinished(10000));
    const int received = deviceFileLines(home.path());
    ASSERT_NO_FATAL_FAILURE(drainTheSpool(home));

    const int rows = serverRows(dm, "SELECT count(*) FROM PSI_TRAFFIC");
    const int distinct = serverRows(dm, "SELECT count(*) FROM (SELECT DISTINCT id_dev, dt, cnt FROM PSI_TRAFFIC) x");
    std::cout << "kill loop, PostgreSQL: " << Kills << " kills, " << received << " records received, " << rows
              << " rows on the server, " << rows - distinct << " stored twice, " << received - distinct
              << " lost (at most " << mayBeLost << " in the last seconds)\n";
    EXPECT_EQ(rows, distinct) << "rows stored twice";
    EXPECT_LE(distinct, received);
    EXPECT_LE(received - distinct, mayBeLost);
}
