#include "pgserver.h"
#include "postgres/pgsums.h"
#include "tcpproxy.h"

#include "common/testsupport.h"
#include "storage/datamodule.h"
#include "storage/postgres/pgtrafficstore.h"
#include "storage/traffic/trafficforwarder.h"
#include "storage/traffic/trafficspool.h"
#include "trafficrows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

// Traffic bound for a server by way of the local spool, against a cluster of
// the test's own that the tests stop, start, stall and make fail.
namespace {

constexpr int ClusterPort = 19103;
constexpr int ProxyPort = 19104;

TrafficRow row(int cnt, const QString& id = {})
{
    return trafficRow(id.isEmpty() ? QStringLiteral("35276005000%1").arg(cnt % 4) : id, 1772442000000 + cnt, cnt);
}

class PgForwarderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { cluster = std::make_unique<OwnPgCluster>(ClusterPort); }
    static void TearDownTestSuite() { cluster.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(cluster && cluster->started());
        ASSERT_TRUE(folder.isValid());
        static int databases = 0;
        database = QStringLiteral("forward%1").arg(++databases);
        {
            QSqlDatabase admin = cluster->server.connect(QStringLiteral("postgres"), QStringLiteral("forward-admin"));
            ASSERT_TRUE(QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE %1").arg(database)));
            admin.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("forward-admin"));
        dm = module(ClusterPort);
        ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    }

    // A data module on the test's database over TCP, through the proxy or not.
    std::unique_ptr<TDM> module(int port) const
    {
        auto module = std::make_unique<TDM>();
        module->setProvider(
            QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,%1;Initial Catalog=%2").arg(port).arg(database));
        module->setUserName(cluster->server.user);
        module->setPassword(cluster->server.password);
        module->setSchemaUpgrade(true);
        return module;
    }

    std::unique_ptr<TrafficForwarder> forwarder(const TDM& over)
    {
        auto made = std::make_unique<TrafficForwarder>(spoolPath(), TrafficSpool::DefaultLimitBytes,
                                                       std::make_unique<PgTrafficStore>(over.DB), refusedPath());
        QObject::connect(made.get(), &TrafficForwarder::recorderError, [this](const QString& text) { errors << text; });
        QObject::connect(made.get(), &TrafficForwarder::recorderOk, [this] { ++oks; });
        return made;
    }

    // A stock of the four devices of row() with a phase open since before their rows, so that the
    // server keeps sums of them.
    void runAPhase()
    {
        QSqlQuery query(dm->DB);
        for (const char* sql : {"INSERT INTO PSI_stock(id, model, rows, cols) VALUES (1, 1, 1, 4)",
                                "INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) SELECT 1, '35276005000' || c, 1, "
                                "c + 1 FROM generate_series(0, 3) c",
                                "INSERT INTO PSI_TESTS(idstock, test_type, dtstart) VALUES (1, 1, '2026-03-01 00:00:00')"})
            ASSERT_TRUE(query.exec(QString::fromLatin1(sql))) << query.lastError().text().toStdString();
    }

    // Every row once, and the kept sums what a recount of the rows gives.
    void expectEachRowOnceAndTheSumsARecount(int n)
    {
        expectAllOnTheServer(n);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT id_dev, dt, cnt FROM PSI_TRAFFIC) x")), n);
        EXPECT_EQ(scalar(QStringLiteral("SELECT sum(n) FROM PSI_TRAFFIC_SUMS")), n);
        pgsums::expectEqualToRecount(dm->DB);
    }

    QString spoolPath() const { return folder.filePath(QString::fromLatin1(TrafficSpool::DefaultFileName)); }
    QString refusedPath() const { return folder.filePath(QStringLiteral("refused-traffic.txt")); }

    qint64 scalar(const QString& sql)
    {
        EXPECT_TRUE(dm->connected() || dm->open()) << dm->lastError().toStdString();
        QSqlQuery query(dm->DB);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        return query.next() ? query.value(0).toLongLong() : -1;
    }

    qint64 spooled()
    {
        TrafficSpool spool;
        QString error;
        EXPECT_TRUE(spool.open(spoolPath(), TrafficSpool::DefaultLimitBytes, &error)) << error.toStdString();
        return spool.count();
    }

    // Every row cnt 0..n-1 exactly once on the server.
    void expectAllOnTheServer(int n)
    {
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), n);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT cnt) FROM PSI_TRAFFIC WHERE cnt BETWEEN 0 AND %1").arg(n - 1)), n);
    }

    static inline std::unique_ptr<OwnPgCluster> cluster;
    QTemporaryDir folder;
    QString database;
    std::unique_ptr<TDM> dm;
    QStringList errors;
    int oks = 0;
};

} // namespace

// The server refuses whole batches for a while (a full disk, a cancel, a
// deadlock): the rows wait in the spool, the trouble is told with their count,
// and every row is stored once the server takes them again. A row refused for
// its own content goes to the refused file and holds up nothing.
TEST_F(PgForwarderTest, BatchesTheServerRefusesForAWhileWaitAndAreStored)
{
    const struct
    {
        const char* state;
        const char* text;
    } faults[] = {
        {"53100", "could not extend file"},
        {"57014", "canceling statement"},
        {"40P01", "deadlock detected"},
    };
    ASSERT_TRUE(QSqlQuery(dm->DB).exec(QStringLiteral("CREATE TABLE fault(state text, message text, until timestamptz)")));
    ASSERT_TRUE(QSqlQuery(dm->DB).exec(QStringLiteral(
        "CREATE FUNCTION fault() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE f record; BEGIN "
        "SELECT * INTO f FROM fault WHERE until > clock_timestamp(); "
        "IF FOUND THEN RAISE EXCEPTION '%', f.message USING ERRCODE = f.state; END IF; "
        "IF EXISTS (SELECT 1 FROM new_rows WHERE id_dev = 'BAD') THEN "
        "RAISE EXCEPTION 'device BAD is not ours' USING ERRCODE = '23514'; END IF; RETURN NULL; END $$")));
    ASSERT_TRUE(QSqlQuery(dm->DB).exec(QStringLiteral(
        "CREATE TRIGGER fault AFTER INSERT ON PSI_TRAFFIC REFERENCING NEW TABLE AS new_rows "
        "FOR EACH STATEMENT EXECUTE FUNCTION fault()")));

    auto sink = forwarder(*dm);
    int next = 0;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.state);
        errors.clear();
        QSqlQuery set(dm->DB);
        ASSERT_TRUE(set.prepare(QStringLiteral("INSERT INTO fault VALUES (?, ?, clock_timestamp() + interval '2 s')")));
        set.addBindValue(QString::fromLatin1(fault.state));
        set.addBindValue(QString::fromLatin1(fault.text));
        ASSERT_TRUE(set.exec()) << set.lastError().text().toStdString();
        for (int chunk = 0; chunk < 10; ++chunk) {
            for (int i = 0; i < 200; ++i)
                sink->add(row(next++));
            QThread::msleep(100);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }, 10000));
        EXPECT_TRUE(errors.first().contains(QString::fromLatin1(fault.text))) << errors.first().toStdString();
        EXPECT_TRUE(errors.first().contains(QStringLiteral("ждут записи: "))) << errors.first().toStdString();
        EXPECT_TRUE(testsupport::waitUntil([&] { return sink->sentRows() == next; }, 30000))
            << sink->sentRows() << " " << errors.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(QSqlQuery(dm->DB).exec(QStringLiteral("DELETE FROM fault")));
    }
    sink->add(row(next, QStringLiteral("BAD")));
    for (int i = 0; i < 10; ++i)
        sink->add(row(next + 1 + i));
    sink->flush();
    EXPECT_EQ(sink->refusedRows(), 1);
    EXPECT_EQ(sink->sentRows(), next + 10);
    EXPECT_EQ(sink->waitingRows(), 0);
    sink.reset();
    EXPECT_EQ(spooled(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), next + 10);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT cnt) FROM PSI_TRAFFIC")), next + 10);
    QFile refused(refusedPath());
    ASSERT_TRUE(refused.open(QIODevice::ReadOnly));
    const QByteArray lines = refused.readAll();
    EXPECT_EQ(lines.count("\r\n"), 1);
    EXPECT_TRUE(lines.contains(";BAD;") && lines.contains("device BAD is not ours")) << lines.toStdString();
}

// Ended while the server is down, the rows wait in the spool; started again
// while it is still down, new rows join them; once it is back, every row is
// on the server, once.
TEST_F(PgForwarderTest, EndedWhileTheServerIsDownAndStartedAgain)
{
    auto sink = forwarder(*dm);
    for (int i = 0; i < 1000; ++i)
        sink->add(row(i));
    sink->flush();
    EXPECT_EQ(sink->sentRows(), 1000);
    dm->close();

    ASSERT_TRUE(cluster->halt());
    for (int i = 1000; i < 3000; ++i)
        sink->add(row(i));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }, 15000));
    EXPECT_TRUE(errors.last().contains(QStringLiteral("ждут записи: "))) << errors.last().toStdString();
    QElapsedTimer ending;
    ending.start();
    sink.reset();
    EXPECT_LT(ending.elapsed(), 5000);
    EXPECT_EQ(spooled(), 2000);

    errors.clear();
    sink = forwarder(*dm);   // the settings of the connection, which is down
    for (int i = 3000; i < 3500; ++i)
        sink->add(row(i));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }, 15000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return sink->waitingRows() == 2500; }, 5000)) << sink->waitingRows();

    ASSERT_TRUE(cluster->resume());
    EXPECT_TRUE(testsupport::waitUntil([&] { return sink->sentRows() == 2500; }, 30000)) << sink->sentRows();
    EXPECT_TRUE(testsupport::waitUntil([&] { return oks > 0 && sink->waitingRows() == 0; }, 5000));
    sink.reset();
    EXPECT_EQ(spooled(), 0);
    expectAllOnTheServer(3500);
}

// A link that silently stops carrying data: the trouble is told within 15 s,
// the end does not wait for the server, and the rows are sent at the next start.
TEST_F(PgForwarderTest, StalledLinkIsToldAndDoesNotHoldTheEnd)
{
    TcpProxy proxy(ProxyPort, ClusterPort);
    ASSERT_TRUE(proxy.listening());
    auto viaProxy = module(ProxyPort);
    ASSERT_TRUE(viaProxy->open()) << viaProxy->lastError().toStdString();
    auto sink = forwarder(*viaProxy);
    for (int i = 0; i < 1000; ++i)
        sink->add(row(i));
    sink->flush();
    EXPECT_EQ(sink->sentRows(), 1000);

    proxy.stall();
    QElapsedTimer noticed;
    noticed.start();
    for (int i = 1000; i < 2000; ++i)
        sink->add(row(i));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }, 20000));
    EXPECT_LT(noticed.elapsed(), 15000);
    EXPECT_TRUE(errors.last().contains(QStringLiteral("ждут записи: 1000"))) << errors.last().toStdString();

    for (int i = 2000; i < 2500; ++i)
        sink->add(row(i));
    QThread::msleep(1000);   // a write is waiting on the stalled link again
    QElapsedTimer ending;
    ending.start();
    sink.reset();
    EXPECT_LT(ending.elapsed(), 5000);
    EXPECT_EQ(spooled(), 1500);

    proxy.resume();
    sink = forwarder(*dm);
    sink->flush();
    EXPECT_EQ(sink->sentRows(), 1500);
    sink.reset();
    expectAllOnTheServer(2500);
}

// The server commits a batch and its answer is lost on the way: the batch is
// sent again over a new connection, and the server keeps each row once.
TEST_F(PgForwarderTest, ReplyToCommitLostStoresNothingTwice)
{
    ASSERT_NO_FATAL_FAILURE(runAPhase());
    TcpProxy proxy(ProxyPort, ClusterPort);
    ASSERT_TRUE(proxy.listening());
    auto viaProxy = module(ProxyPort);
    viaProxy->setTls(QStringLiteral("disable"), {});   // the proxy reads the statements
    ASSERT_TRUE(viaProxy->open()) << viaProxy->lastError().toStdString();
    proxy.loseReplyTo("COMMIT", 2);
    auto sink = forwarder(*viaProxy);
    for (int i = 0; i < 3000; ++i)
        sink->add(row(i));
    sink->flush();
    for (int i = 3000; i < 5000; ++i)
        sink->add(row(i));
    EXPECT_TRUE(testsupport::waitUntil([&] { return proxy.repliesLost() == 2; }, 10000)) << proxy.repliesLost();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            sink->flush();
            return sink->waitingRows() == 0;
        },
        30000))
        << sink->waitingRows() << " " << errors.join(QLatin1Char('\n')).toStdString();
    sink.reset();
    EXPECT_EQ(spooled(), 0);
    expectEachRowOnceAndTheSumsARecount(5000);
}

// Killed after the server committed rows and before the spool let them go:
// the next start sends them again and the server keeps them once. Another
// spool (another workstation) counts its ids from 1 too: its rows are its own.
TEST_F(PgForwarderTest, RowsTheServerHasBeforeTheSpoolLetThemGoAreNotStoredTwice)
{
    ASSERT_NO_FATAL_FAILURE(runAPhase());
    {
        TrafficSpool spool;
        QString error;
        ASSERT_TRUE(spool.open(spoolPath(), TrafficSpool::DefaultLimitBytes, &error)) << error.toStdString();
        std::vector<TrafficRow> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(row(i));
        std::vector<const TrafficRow*> batch;
        for (const TrafficRow& r : rows)
            batch.push_back(&r);
        ASSERT_TRUE(spool.append(batch, &error)) << error.toStdString();
        // The forwarder's write of the first 2000, committed; the kill comes before the removal.
        std::vector<TrafficSpool::Entry> entries;
        ASSERT_TRUE(spool.read(0, 2000, &entries, &error)) << error.toStdString();
        std::vector<const TrafficRow*> sent;
        for (const TrafficSpool::Entry& entry : entries)
            sent.push_back(&entry.row);
        PgTrafficStore store(dm->DB);
        QString reason;
        ASSERT_TRUE(store.open(&reason)) << reason.toStdString();
        ASSERT_EQ(store.write(sent).kind, TrafficStore::Result::Stored);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 2000);
    auto sink = forwarder(*dm);
    sink->flush();
    sink.reset();
    EXPECT_EQ(spooled(), 0);
    expectEachRowOnceAndTheSumsARecount(3000);

    QTemporaryDir other;
    auto second = std::make_unique<TrafficForwarder>(other.filePath(QString::fromLatin1(TrafficSpool::DefaultFileName)),
                                                     TrafficSpool::DefaultLimitBytes,
                                                     std::make_unique<PgTrafficStore>(dm->DB), refusedPath());
    for (int i = 3000; i < 4000; ++i)
        second->add(row(i));
    second->flush();
    EXPECT_EQ(second->sentRows(), 1000);
    second.reset();
    expectEachRowOnceAndTheSumsARecount(4000);
}

// A spool that earlier versions of the program left in the folder (without
// identities, and with them) is sent at the start, every row once.
TEST_F(PgForwarderTest, SpoolsOfEarlierVersionsAreSent)
{
    int expected = 0;
    for (const char* fixture : {"spool-1", "spool-2"}) {
        SCOPED_TRACE(fixture);
        for (const char* end : {"", "-wal", "-shm"})
            QFile::remove(spoolPath() + QLatin1String(end));
        ASSERT_TRUE(QFile::copy(testsupport::fixturePath(QStringLiteral("schema/%1.db").arg(QLatin1String(fixture))),
                                spoolPath()));
        QFile::setPermissions(spoolPath(), QFile::ReadOwner | QFile::WriteOwner);
        auto sink = forwarder(*dm);
        sink->flush();
        EXPECT_EQ(sink->sentRows(), 3);
        sink.reset();
        EXPECT_EQ(spooled(), 0);
        expected += 3;
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC WHERE id_dev LIKE '35276005000000_'")),
                  expected);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC WHERE sign_type = 'Знак-2' AND event = 17")), 2);
}
