#include "bench/workstationengine.h"

#include "base/programfolder.h"
#include "base/regionalsettings.h"
#include "base/settings.h"
#include "bench/messageintake.h"
#include "benchsupport.h"
#include "common/testsupport.h"
#include "storage/sql/backend.h"
#include "storage/datamodule.h"
#include "storage/pgserver.h"
#include "storage/traffic/trafficsinkfactory.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

// The engine without a window: traffic received before a database is
// connected (the connection dialog open, the server away at the start) waits
// in the spool, survives an end of the program, and is stored exactly once
// when a database connects.
namespace {

constexpr int Devices = 10;

class EngineTraffic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ProgramFolder::set(home.path());
        settings.RecordTraffic = true;
        settings.RecordTrafficSet = true;
    }

    static QString deviceId(int device) { return QStringLiteral("35276005000%1").arg(device, 4, 10, QLatin1Char('0')); }

    // Records `count` more, spread over the devices, each with its own counter.
    void feed(WorkstationEngine& engine, int count)
    {
        for (int i = 0; i < count; ++i, ++sent)
            engine.handleMessage(benchsupport::makeRecord(deviceId(sent % Devices), sent));
    }

    int scalar(const QString& sql)
    {
        QSqlQuery q(dm.DB);
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    int fileLines()
    {
        int lines = 0;
        for (int device = 0; device < Devices; ++device) {
            QFile file(QDir(home.path()).filePath(deviceId(device) + QStringLiteral(".txt")));
            if (file.open(QIODevice::ReadOnly))
                lines += int(file.readAll().count('\n'));
        }
        return lines;
    }

    // Two starts of the program without a database, the second connecting one.
    void runOutage(const std::function<bool()>& connect)
    {
        {
            WorkstationEngine engine(dm, regional, home.path());
            engine.applySettings(settings);
            engine.startTrafficSpool(settings);
            feed(engine, 300);
        }   // the program ends while the database is still away
        WorkstationEngine engine(dm, regional, home.path());
        engine.applySettings(settings);
        engine.startTrafficSpool(settings);
        feed(engine, 200);
        ASSERT_TRUE(connect());
        engine.storeTraffic(settings);
        ASSERT_TRUE(engine.traffic() && engine.traffic()->storing());
        feed(engine, 100);
        engine.traffic()->flush();
        EXPECT_TRUE(testsupport::waitUntil([&] { return scalar(QStringLiteral("select count(*) from PSI_TRAFFIC")) >= sent; },
                                           30000));
        engine.finish();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from PSI_TRAFFIC")), sent);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select distinct id_dev, cnt from PSI_TRAFFIC) d")), sent);
        EXPECT_EQ(scalar(QStringLiteral("select count(distinct id_dev) from PSI_TRAFFIC")), Devices);
        EXPECT_EQ(fileLines(), sent);
    }

    QTemporaryDir home;
    RegionalSettings regional = RegionalSettings::russian();
    TSettings settings;
    TDM dm;
    int sent = 0;
};


} // namespace

TEST_F(EngineTraffic, EmbeddedDatabaseConnectedLaterGetsEveryRecordOnce)
{
    runOutage([&] {
        dm.setProvider(QString());
        return dm.open() && dm.backend() == Backend::Sqlite;
    });
}

TEST_F(EngineTraffic, ServerConnectedLaterGetsEveryRecordOnce)
{
    if (!PgServer::available())
        GTEST_SKIP() << "no PostgreSQL cluster (ORVEK_PG_STATE)";
    PgServer& pg = PgServer::instance();
    const QString database = pg.createDatabase();
    runOutage([&] {
        dm.setProvider(pg.provider(database));
        dm.setUserName(pg.user);
        dm.setPassword(pg.password);
        dm.setSchemaUpgrade(true);
        return dm.open() && dm.backend() == Backend::Postgres;
    });
    dm.close();
    pg.dropDatabase(database);
}

// "Работа без БД" records no traffic, and the spool is not made.
TEST_F(EngineTraffic, WithoutADatabaseNothingIsSpooled)
{
    settings.NoBase = true;
    WorkstationEngine engine(dm, regional, home.path());
    engine.applySettings(settings);
    engine.startTrafficSpool(settings);
    EXPECT_EQ(engine.traffic(), nullptr);
    feed(engine, 20);
    engine.finish();
    EXPECT_EQ(fileLines(), 20);
    EXPECT_FALSE(QFile::exists(QDir(home.path()).filePath(QStringLiteral("traffic-spool.db"))));
}
