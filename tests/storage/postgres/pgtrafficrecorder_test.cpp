/*
 * Checks the traffic recorder writing to a PostgreSQL server through its store. It covers rows
 * stored with their time and their devices registered once, and rows the server refuses inside a
 * COPY set aside in a refused file. It also covers two recorders writing one device at once, a
 * server that halts and resumes while rows queue, and traffic pruning shared between workstations.
 * Last, it checks the upgrade that makes a device's identifier its OBJECTS.ID. Each test opens a
 * module with the schema upgraded, builds recorders on its connection with recorderOf, and checks
 * the recorder's counters against counts taken in SQL.
 */
#include "pgserver.h"

#include "common/testsupport.h"
#include "storage/datamodule.h"
#include "storage/postgres/pgtrafficstore.h"
#include "storage/trafficprune.h"
#include "storage/traffic/trafficrecorder.h"
#include "storage/trafficretention.h"
#include "storage/sql/sqltime.h"
#include "trafficrows.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <thread>

namespace {

// A data module on a server database with the schema, for the recorder to copy.
std::unique_ptr<TDM> openModule(const PgServer& server, const QString& database)
{
    // Opening with upgrade creates the schema the recorder writes into; EXPECT is used because
    // gtest's fatal assertions work only in functions returning void, so a failed open still
    // returns the module.
    auto dm = std::make_unique<TDM>();
    dm->setProvider(server.provider(database));
    dm->setUserName(server.user);
    dm->setPassword(server.password);
    dm->setSchemaUpgrade(true);
    EXPECT_TRUE(dm->open()) << dm->lastError().toStdString();
    return dm;
}

// First column of the first row as a number, or -1 when the query gives no row, so a failed query
// never reads as zero.
qint64 count(TDM& dm, const QString& sql)
{
    QSqlQuery query(dm.DB);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    return query.next() ? query.value(0).toLongLong() : -1;
}

class PgTrafficRecorderTest : public PgTest
{
protected:
    // Each recorder gets its own store on connection and writes refusals to the fixed file name
    // inside the test's own folder; queueLimit caps the rows that may wait while the server is
    // unreachable.
    std::unique_ptr<TrafficRecorder> recorderOf(const QSqlDatabase& connection,
                                                qint64 queueLimit = TrafficRecorder::DefaultQueueLimit)
    {
        return std::make_unique<TrafficRecorder>(std::make_unique<PgTrafficStore>(connection),
                                                 refused.filePath(TrafficRecorder::refusedFileName()), queueLimit);
    }

    QTemporaryDir refused;
};

} // namespace

TEST_F(PgTrafficRecorderTest, StoresEveryRowWithItsLocalTimeAndTheDevices)
{
    auto dm = openModule(PgServer::instance(), database);
    // 1200 rows over the three devices D0 to D2, 10 ms apart, each carrying its index as the third
    // argument, read back as cnt.
    const qint64 t0 = QDateTime(QDate(2026, 3, 2), QTime(9, 0, 1, 234)).toMSecsSinceEpoch();
    {
        auto recorder = recorderOf(dm->DB);
        for (int i = 0; i < 1200; ++i)
            recorder->add(trafficRow(QStringLiteral("D%1").arg(i % 3), t0 + i * 10, i));
        recorder->flush();
        EXPECT_EQ(recorder->storedRows(), 1200);
        EXPECT_EQ(recorder->failedRows(), 0);
        EXPECT_EQ(recorder->queuedRows(), 0);
    }
    // Three distinct devices give three OBJECTS rows, however many rows each sent.
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 1200);
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM OBJECTS")), 3);
    QSqlQuery query(dm->DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type "
                                          "FROM PSI_TRAFFIC WHERE id_dev = 'D1' ORDER BY dt LIMIT 1")));
    ASSERT_TRUE(query.next());
    // D1's first row is i = 1, stamped t0 + 10 ms: 09:00:01.234 plus 10 gives .244, read back as
    // the same local wall-clock text with milliseconds kept, and cnt 1.
    EXPECT_EQ(SqlTime::toText(query.value(0).toDateTime()), QStringLiteral("2026-03-02 09:00:01.244"));
    EXPECT_EQ(query.value(1).toInt(), 1);
    EXPECT_EQ(query.value(2).toInt(), 0);
    EXPECT_EQ(query.value(5).toDouble(), 12.25);
    EXPECT_EQ(query.value(7).toInt(), 1);
    EXPECT_EQ(query.value(8).toString(), QStringLiteral("57"));
}

// Rows the server refuses in the middle of a COPY are found among the batch
// and kept in the refused file; every other row is stored.
TEST_F(PgTrafficRecorderTest, RowsRefusedInACopyAreLeftOut)
{
    auto dm = openModule(PgServer::instance(), database);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    auto recorder = recorderOf(dm->DB);
    for (int i = 0; i < 3000; ++i) {
        TrafficRow r = trafficRow(QStringLiteral("D%1").arg(i % 3), t0 + i, i);
        if (i == 1234)
            r.id_dev = QString();   // NOT NULL
        if (i == 2345)
            r.sign_type = QString::fromUtf8("5\0x", 3);   // no NUL in a server's text
        recorder->add(std::move(r));
    }
    recorder->flush();
    // Of 3000 rows, only the two made invalid at i = 1234 and 2345 are refused; the other 2998 are
    // stored although they travelled in the same batches.
    EXPECT_EQ(recorder->storedRows(), 2998);
    EXPECT_EQ(recorder->refusedRows(), 2);
    EXPECT_EQ(recorder->queuedRows(), 0);
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 2998);
    // cnt equals the index, so this shows both refused rows are absent.
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC WHERE cnt IN (1234, 2345)")), 0);
    QFile file(refused.filePath(TrafficRecorder::refusedFileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    // One CRLF-ended line per refused row, each carrying the server's error code for that row.
    EXPECT_EQ(lines.count("\r\n"), 2);
    EXPECT_TRUE(lines.contains("23502")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("22021")) << lines.toStdString();
}

TEST_F(PgTrafficRecorderTest, TwoRecordersWritingTheSameDeviceAtOnce)
{
    auto dm = openModule(PgServer::instance(), database);
    auto first = recorderOf(dm->DB);
    auto second = recorderOf(dm->DB);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    // Each recorder flushes after every thousandth row (i = 999, 1999, up to 4999) and once more
    // at the end, so both write in several batches that interleave with the other's.
    auto feed = [&](TrafficRecorder& recorder, int offset) {
        for (int i = 0; i < 5000; ++i) {
            recorder.add(trafficRow(QStringLiteral("352760050001001"), t0 + i, offset + i));
            if (i % 1000 == 999)
                recorder.flush();
        }
        recorder.flush();
    };
    std::thread a([&] { feed(*first, 0); });
    std::thread b([&] { feed(*second, 100000); });
    a.join();
    b.join();
    // The cnt ranges 0 to 4999 and 100000 to 104999 keep the two feeds apart; all 10000 rows
    // arrive and the shared device is registered once.
    EXPECT_EQ(first->storedRows() + second->storedRows(), 10000);
    EXPECT_EQ(first->failedRows() + second->failedRows(), 0);
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC WHERE id_dev = '352760050001001'")), 10000);
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM OBJECTS")), 1);
}

// The server of its own cluster goes away while rows come in and comes back:
// the rows wait, the overflow is counted and shown, and the link comes back
// without help.
TEST_F(PgTrafficRecorderTest, ServerStoppedAndStartedAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = QStringLiteral(ORVEK_SOURCE_DIR "/scripts/pg-cluster.sh");
    const QString state = dir.filePath(QStringLiteral("cluster.env"));
    // Runs the cluster script with action and its state file; success means a normal exit with
    // code 0 within two minutes.
    auto cluster = [&](const QString& action) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(script, {action, state});
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    ASSERT_TRUE(cluster(QStringLiteral("start")));
    // The destructor stops the cluster even when an ASSERT leaves the test early.
    struct Stop
    {
        std::function<void()> run;
        ~Stop() { run(); }
    } stop{[&] { cluster(QStringLiteral("stop")); }};

    const PgServer server = PgServer::fromState(state);
    {
        QSqlDatabase admin = server.connect(QStringLiteral("postgres"), QStringLiteral("pg-restart-admin"));
        ASSERT_TRUE(QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE restart")));
        admin.close();
    }
    // The name is removed only after admin has gone out of scope, so no QSqlDatabase still holds
    // that connection.
    QSqlDatabase::removeDatabase(QStringLiteral("pg-restart-admin"));
    auto dm = openModule(server, QStringLiteral("restart"));
    QStringList errors;
    int oks = 0;
    // A queue limit of 3000 rows makes the overflow below reachable.
    auto recorder = recorderOf(dm->DB, 3000);
    QObject::connect(recorder.get(), &TrafficRecorder::recorderError, [&](const QString& text) { errors << text; });
    QObject::connect(recorder.get(), &TrafficRecorder::recorderOk, [&] { ++oks; });
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    int next = 0;
    // Devices cycle through D0 to D3, and next runs on across calls, so cnt keeps counting and the
    // totals below are running sums.
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i, ++next)
            recorder->add(trafficRow(QStringLiteral("D%1").arg(next % 4), t0 + next, next));
    };

    add(1000);
    recorder->flush();
    EXPECT_EQ(recorder->storedRows(), 1000);

    // With the server halted, the second thousand stays queued.
    ASSERT_TRUE(cluster(QStringLiteral("halt")));
    add(1000);
    recorder->flush();   // returns once the server was tried
    EXPECT_EQ(recorder->queuedRows(), 1000);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }));
    // 1000 queued plus 2500 new exceeds the limit of 3000 by 500; those 500 are dropped and
    // counted.
    add(2500);   // 500 find the queue full
    EXPECT_EQ(recorder->droppedRows(), 500);
    EXPECT_EQ(recorder->queuedRows(), 3000);

    ASSERT_TRUE(cluster(QStringLiteral("resume")));
    // The queue drains without another call: the 1000 stored before plus the 3000 queued give
    // 4000.
    EXPECT_TRUE(testsupport::waitUntil([&] { return recorder->storedRows() == 4000; }, 30000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return oks > 0; })) << "recovery not reported";
    add(10);
    recorder->flush();
    EXPECT_EQ(recorder->storedRows(), 4010);
    EXPECT_EQ(recorder->failedRows(), 0);
    // The last error names the 500 dropped rows, so the loss stays shown after the link is back.
    ASSERT_TRUE(testsupport::waitUntil([&] { return errors.last().contains(QStringLiteral("не сохранено записей: 500")); }))
        << errors.join(QLatin1Char('\n')).toStdString();

    // The module is opened again so the counts run on the resumed server: 4010 rows over four
    // devices.
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 4010);
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM OBJECTS")), 4);
}

// [DB] KeepTrafficDays on a server: one workstation prunes at a time, the
// others find it busy and leave the traffic to it.
TEST_F(PgTrafficRecorderTest, ServerTrafficIsPrunedByOneWorkstationAtATime)
{
    auto dm = openModule(PgServer::instance(), database);
    auto other = openModule(PgServer::instance(), database);
    const QString traffic = QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC");
    ASSERT_TRUE(QSqlQuery(dm->DB).exec(
        QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt) VALUES ('A', now() - interval '20 days', 1)")));
    // While another session holds this advisory lock, prune returns true but reports busy and
    // leaves the 20-day-old row in place.
    ASSERT_TRUE(QSqlQuery(other->DB).exec(QStringLiteral("SELECT pg_advisory_lock(7301000002)")));
    TrafficPrune::Outcome outcome;
    QString error;
    ASSERT_TRUE(TrafficPrune::prune(dm->DB, QDate::currentDate().addDays(-7), false, &outcome, &error))
        << error.toStdString();
    EXPECT_TRUE(outcome.busy);
    EXPECT_EQ(count(*dm, traffic), 1);
    ASSERT_TRUE(QSqlQuery(other->DB).exec(QStringLiteral("SELECT pg_advisory_unlock(7301000002)")));

    // With the lock released, a 7-day retention check removes that row and reports 1 removed; a
    // failed signal fails the test.
    TrafficRetention retention(dm->DB, 7, [] { return false; });
    QList<qint64> pruned;
    QObject::connect(&retention, &TrafficRetention::pruned, [&](qint64 removed, qint64) { pruned << removed; });
    QObject::connect(&retention, &TrafficRetention::failed, [&](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    retention.checkNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pruned.isEmpty(); }, 15000));
    EXPECT_EQ(pruned, QList<qint64>{1});
    EXPECT_EQ(count(*dm, traffic), 0);
}

// A database made when OBJECTS.ID was a serial number gets the identifier there
// when a workstation upgrades it, so that the summary prints the IMEI.
TEST_F(PgTrafficRecorderTest, UpgradeMakesTheIdentifierTheIMEI)
{
    {
        auto dm = openModule(PgServer::instance(), database);
        // Rebuilds OBJECTS in the older shape, with a serial ID and the identifier in ID2, and
        // marks the schema version 2; the block closes this module before the next open.
        for (const char* sql : {"DROP TABLE OBJECTS", "CREATE TABLE OBJECTS(ID bigserial PRIMARY KEY, ID2 text UNIQUE)",
                                "INSERT INTO OBJECTS(ID2) VALUES ('352760050001001'), ('D2')",
                                "UPDATE orvek_schema SET version = 2"})
            ASSERT_TRUE(QSqlQuery(dm->DB).exec(QString::fromLatin1(sql))) << sql;
    }
    // Opening with upgrade puts each identifier into ID, for both rows.
    auto dm = openModule(PgServer::instance(), database);
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM OBJECTS WHERE ID = ID2")), 2);
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM OBJECTS WHERE ID = '352760050001001'")), 1);
    auto recorder = recorderOf(dm->DB);
    // A device first recorded after the upgrade also gets its identifier as ID.
    recorder->add(trafficRow(QStringLiteral("D3"), QDateTime::currentMSecsSinceEpoch(), 1));
    recorder->flush();
    EXPECT_EQ(count(*dm, QStringLiteral("SELECT count(*) FROM OBJECTS WHERE ID = 'D3'")), 1);
}
