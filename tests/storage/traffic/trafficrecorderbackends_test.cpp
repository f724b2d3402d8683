/*
 * Runs the same recorder tests over both storage backends: an SQLite file in a temporary program
 * folder and a new database of a PostgreSQL test cluster. SetUp opens the data module for the
 * backend named by the parameter. recorder() builds a recorder over the matching store and routes
 * its error and recovery signals into errors and recoveries, while exec and scalar run SQL over
 * the data module's connection to set up and check. TearDown releases the data module before
 * dropping any database it made.
 */
#include "base/codepage.h"
#include "base/programfolder.h"
#include "common/testsupport.h"
#include "pgserver.h"
#include "storage/datamodule.h"
#include "storage/postgres/pgtrafficstore.h"
#include "storage/sqlite/sqlitetrafficstore.h"
#include "storage/traffic/trafficrecorder.h"
#include "trafficrows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

// The one recorder over the store of each backend: a real SQLite file and a
// database of the throwaway cluster.
namespace {

// Receive times are 08:15:00 plus cnt milliseconds, so every row's time differs and, for cnt below
// 1000, stays in that second; row("R", 555) is received at 08:15:00.555, which the refused-file
// check relies on.
TrafficRow row(const QString& id, int cnt)
{
    return trafficRow(id, QDateTime(QDate(2026, 4, 7), QTime(8, 15, 0)).toMSecsSinceEpoch() + cnt, cnt);
}

class TrafficRecorderBackends : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ProgramFolder::set(dir.path());
        dm = std::make_unique<TDM>();
        if (GetParam() == Backend::Postgres) {
            // Without a reachable cluster the Postgres case is skipped, not failed; GTEST_SKIP
            // returns from SetUp and the test body does not run.
            if (!PgServer::available())
                GTEST_SKIP() << "no PostgreSQL cluster";
            PgServer& server = PgServer::instance();
            database = server.createDatabase();
            dm->setProvider(server.provider(database));
            dm->setUserName(server.user);
            dm->setPassword(server.password);
            dm->setSchemaUpgrade(true);
        }
        ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
        ASSERT_EQ(dm->backend(), GetParam());
    }

    void TearDown() override
    {
        // The data module goes first, because PostgreSQL refuses to drop a database that still has
        // sessions connected to it.
        dm.reset();
        if (!database.isEmpty())
            PgServer::instance().dropDatabase(database);
    }

    // The handlers capture this, so a recorder must not outlive its fixture; errors gets every
    // recorderError text and recoveries counts recorderOk.
    std::unique_ptr<TrafficRecorder> recorder(qint64 queueLimit = TrafficRecorder::DefaultQueueLimit)
    {
        std::unique_ptr<TrafficStore> store;
        if (GetParam() == Backend::Postgres)
            store = std::make_unique<PgTrafficStore>(dm->DB);
        else
            store = std::make_unique<SqliteTrafficStore>(dm->embeddedFilePath(), 100);
        auto made = std::make_unique<TrafficRecorder>(std::move(store), refusedFile(), queueLimit);
        QObject::connect(made.get(), &TrafficRecorder::recorderError, [this](const QString& text) { errors << text; });
        QObject::connect(made.get(), &TrafficRecorder::recorderOk, [this] { ++recoveries; });
        return made;
    }

    QString refusedFile() const { return dir.filePath(TrafficRecorder::refusedFileName()); }

    void exec(const QString& sql)
    {
        QSqlQuery query(dm->DB);
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // EXPECT rather than ASSERT, since gtest's ASSERT cannot sit in a function returning a value;
    // a failed query or an empty result gives -1, which no check accepts.
    qint64 scalar(const QString& sql)
    {
        QSqlQuery query(dm->DB);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return query.next() ? query.value(0).toLongLong() : -1;
    }

    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    QString database;
    QStringList errors;
    int recoveries = 0;
};

TEST_P(TrafficRecorderBackends, EachDeviceIsStoredOnceWithItsIdentifierAsIMEI)
{
    exec(QStringLiteral("INSERT INTO OBJECTS(ID, ID2) VALUES ('350000000000001', 'OLD')"));
    {
        auto r = recorder();
        // i % 3 spreads the 3000 rows over D0, D1 and D2, and the one OLD row brings the stored
        // count to 3001.
        for (int i = 0; i < 3000; ++i)
            r->add(row(QStringLiteral("D%1").arg(i % 3), i));
        r->add(row(QStringLiteral("OLD"), 1));
        r->flush();
        EXPECT_EQ(r->storedRows(), 3001);
        EXPECT_EQ(r->refusedRows(), 0);
    }
    auto again = recorder();
    again->add(row(QStringLiteral("D1"), 5000));
    again->add(row(QStringLiteral("D4"), 5001));
    again->flush();
    // 3001 rows from the first recorder and 2 from the second make 3003; OBJECTS then holds OLD,
    // D0, D1, D2 and the new D4, and the four made by the recorder have ID equal to ID2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 3003);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM OBJECTS")), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM OBJECTS WHERE ID = ID2")), 4);
    // A device known before keeps its IMEI.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM OBJECTS WHERE ID2 = 'OLD' AND ID = '350000000000001'")), 1);
    EXPECT_FALSE(QFile::exists(refusedFile()));
}

// The database holds the whole table against the recorder: rows wait in the
// bounded queue, the overflow is dropped and counted, and storing comes back
// by itself once the lock goes.
TEST_P(TrafficRecorderBackends, AFullQueueDropsAndCountsAndStoringRecovers)
{
    auto r = recorder(100);
    // The open transaction holds its lock until COMMIT: PostgreSQL's EXCLUSIVE table lock
    // conflicts with the lock another session's INSERT needs, and in SQLite the INSERT takes the
    // write lock. NOWAIT makes the LOCK fail at once rather than wait.
    exec(QStringLiteral("BEGIN"));
    exec(GetParam() == Backend::Postgres ? QStringLiteral("LOCK TABLE PSI_TRAFFIC IN EXCLUSIVE MODE NOWAIT")
                                         : QStringLiteral("INSERT INTO models(name) VALUES ('held')"));
    for (int i = 0; i < 130; ++i)
        r->add(row(QStringLiteral("Q%1").arg(i % 4), i));
    // The overflow is counted as rows are added, before any flush: the first 100 stay queued and
    // the last 30 are dropped.
    EXPECT_EQ(r->droppedRows(), 30);
    EXPECT_EQ(r->queuedRows(), 100);
    if (GetParam() == Backend::Sqlite) {
        // The write lock makes the store wait past its timeout and give up for now.
        r->flush();
        EXPECT_EQ(r->failedRows(), 130);
        EXPECT_EQ(r->storedRows(), 0);
    }
    exec(QStringLiteral("COMMIT"));
    r->flush();
    // Storing may finish after flush returns, so the count is polled for up to 15000 ms and
    // printed on timeout.
    ASSERT_TRUE(testsupport::waitUntil([&] { return r->storedRows() == 100; }, 15000)) << r->storedRows();
    EXPECT_EQ(r->failedRows(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 100);
    // Delivers signals queued to this thread's event loop, so the handlers have filled errors
    // before it is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.contains(QStringLiteral("Ошибка записи трафика: очередь полна, потеряно записей: 30")))
        << errors.join(QLatin1Char('|')).toStdString();
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(recoveries, 1);
        EXPECT_TRUE(errors.last().contains(QStringLiteral("не сохранено записей: 30"))) << errors.last().toStdString();
    }
}

// Rows the database refuses for their own content are found and written to the
// refused file with the reason; the others of their batches are stored.
TEST_P(TrafficRecorderBackends, RefusedRowsGoToTheRefusedFileAndTheOthersAreStored)
{
    // The unique index makes the database refuse any repeated (id_dev, cnt) pair, and the two
    // hand-inserted R rows with cnt 17 and 555 set up exactly two clashes.
    exec(QStringLiteral("CREATE UNIQUE INDEX traffic_once ON PSI_TRAFFIC(id_dev, cnt)"));
    exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt) VALUES ('R', '2026-04-07 08:00:00.000', 17)"));
    exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt) VALUES ('R', '2026-04-07 08:00:00.000', 555)"));
    auto r = recorder();
    // Odd i go to R, so R gets cnt 1, 3, …, 999, of which only 17 and 555 clash; the other 998 are
    // stored, and the table ends with 998 plus the 2 inserted by hand.
    for (int i = 0; i < 1000; ++i)
        r->add(row(i % 2 ? QStringLiteral("R") : QStringLiteral("S"), i));
    r->flush();
    EXPECT_EQ(r->refusedRows(), 2);
    EXPECT_EQ(r->storedRows(), 998);
    EXPECT_EQ(r->failedRows(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 1000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM OBJECTS")), 2);

    QFile file(refusedFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = CodePage().decode(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    QStringList cnts;
    for (const QString& line : lines) {
        // Receive time, the row's fields, then the database's reason.
        const QStringList fields = line.split(QLatin1Char(';'));
        ASSERT_GE(fields.size(), 11) << line.toStdString();
        EXPECT_TRUE(fields[0].startsWith(QStringLiteral("2026-04-07 08:15:00."))) << line.toStdString();
        EXPECT_EQ(fields[1], QStringLiteral("R"));
        // The reason is taken as everything from field 10 on, so a semicolon inside the database's
        // message cannot cut it short.
        EXPECT_TRUE(line.section(QLatin1Char(';'), 10).contains(QStringLiteral("unique"), Qt::CaseInsensitive))
            << line.toStdString();
        cnts << fields[2];
    }
    cnts.sort();
    EXPECT_EQ(cnts, (QStringList{QStringLiteral("17"), QStringLiteral("555")}));
    QCoreApplication::processEvents();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().contains(QStringLiteral("отвергла записей: 2"))) << errors.last().toStdString();
}

// Test names end in Sqlite or Postgres instead of the parameter's index.
INSTANTIATE_TEST_SUITE_P(Both, TrafficRecorderBackends, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return std::string(info.param == Backend::Postgres ? "Postgres" : "Sqlite");
                         });

} // namespace
