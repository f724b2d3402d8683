/*
 * Tests how the schema is set up and upgraded on an SQLite file. It checks that the first open
 * creates the tables, indexes and seed rows and marks them with Schema::Version, and that
 * reopening keeps the data. It checks that a file marked with a higher version is refused, that a
 * failed upgrade leaves an empty file, and that a second connection opens an existing file. It
 * also checks that OBJECTS of version 2 is converted so that each ID takes its ID2.
 */
#include "storage/sqlite/sqliteschema.h"
#include "storagefixture.h"

#include <QFileInfo>
#include <QSqlDatabase>

TEST_F(StorageTest, SchemaIsCreatedOnceAndKeptOnReopen)
{
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("orvek.db"))));
    EXPECT_EQ(Schema::version(dm->DB), Schema::Version);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    for (const char* table : {"models", "PSI_stock", "PSI_TEST_DEVICES", "PSI_TESTS", "PSI_TestTypes",
                              "PSI_ZNOMERA", "OBJECTS", "PSI_Criteria", "PSI_TRAFFIC", "PSI_TRAFFIC_SUMS"})
        EXPECT_EQ(count(QStringLiteral("sqlite_master"), QStringLiteral("type='table' AND name='%1'").arg(table)), 1)
            << table;
    for (const char* index : {"PSI_TRAFFIC_dev_dt", "PSI_TEST_DEVICES_stock", "PSI_TESTS_stock_type"})
        EXPECT_EQ(count(QStringLiteral("sqlite_master"), QStringLiteral("type='index' AND name='%1'").arg(index)), 1)
            << index;
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM PSI_TestTypes WHERE id = 3")).toString(),
              QStringLiteral("Повышенная температура"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM PSI_Criteria WHERE name = 'min_delivery_percent'")).toDouble(),
              90.0);

    // Each change made here must survive the reopen below, so a later ensure at the current
    // version must not seed the rows again or reset them.
    exec(QStringLiteral("UPDATE PSI_Criteria SET value = 95 WHERE name = 'min_delivery_percent'"));
    dm->addModel(QStringLiteral("T-7301"));
    dm->close();
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    EXPECT_EQ(Schema::version(dm->DB), Schema::Version);
    // Still 4 test types and 4 criteria after the reopen, so the seed rows were not added a second
    // time.
    EXPECT_EQ(count(QStringLiteral("PSI_TestTypes")), 4);
    EXPECT_EQ(count(QStringLiteral("PSI_Criteria")), 4);
    EXPECT_EQ(count(QStringLiteral("models")), 1);
    // An edited threshold survives a restart.
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM PSI_Criteria WHERE name = 'min_delivery_percent'")).toDouble(),
              95.0);
}

TEST_F(StorageTest, SchemaOfNewerProgramIsRefused)
{
    // Marks the file as written by a schema one version ahead of this program.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version + 1));
    dm->close();
    EXPECT_FALSE(dm->open());
    EXPECT_TRUE(dm->lastError().contains(QStringLiteral("новой программой"))) << dm->lastError().toStdString();
    // A refused file leaves the module disconnected, not half open.
    EXPECT_FALSE(dm->connected());
}

TEST(Schema, FailedUpgradeLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.db"));
    {
        // A table squatting on an index name makes the upgrade fail half-way.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema-broken"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE PSI_TRAFFIC_dev_dt(x)"));
        QString error;
        // ensure reports failure through the out string, which names the object it tripped on.
        EXPECT_FALSE(Schema::ensure(db, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("PSI_TRAFFIC_dev_dt"))) << error.toStdString();
        // The version mark stays 0 and none of the earlier tables are left, so the steps that
        // succeeded before the clash are undone as well.
        EXPECT_EQ(Schema::version(db), 0);
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('models', 'PSI_stock')"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 0);
        db.close();
    }
    // Called only after db has gone out of scope, because Qt warns about removing a connection
    // that is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("schema-broken"));
}

TEST_F(StorageTest, SecondConnectionOpensExistingFile)
{
    // Another module over the same directory opens the file the fixture already created and
    // migrated.
    auto other = makeModule();
    ASSERT_TRUE(other->open()) << other->lastError().toStdString();
    EXPECT_EQ(Schema::version(other->DB), Schema::Version);
    EXPECT_EQ(count(QStringLiteral("PSI_TestTypes")), 4);
}

// A file of the second version held a row number in OBJECTS.ID; opening it
// gives every device its identifier as its IMEI, which the text summary shows.
TEST_F(StorageTest, ObjectsOfTheSecondVersionGetTheirImei)
{
    exec(QStringLiteral("DROP TABLE OBJECTS"));
    exec(QStringLiteral("CREATE TABLE OBJECTS(ID INTEGER PRIMARY KEY, ID2 TEXT UNIQUE)"));
    exec(QStringLiteral("INSERT INTO OBJECTS(ID2) VALUES ('352760050001001'), ('ID-B2')"));
    exec(QStringLiteral("PRAGMA user_version = 2"));
    dm->close();
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    EXPECT_EQ(Schema::version(dm->DB), Schema::Version);
    EXPECT_EQ(count(QStringLiteral("OBJECTS")), 2);
    // Both rows satisfy ID = ID2 after the upgrade.
    EXPECT_EQ(count(QStringLiteral("OBJECTS"), QStringLiteral("ID = ID2")), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT ID FROM OBJECTS WHERE ID2 = '352760050001001'")).toString(),
              QStringLiteral("352760050001001"));
    // Still one entry per identifier.
    QSqlQuery duplicate(dm->DB);
    // ID2 must still be unique after the table is rebuilt, so a second row for 'ID-B2' is
    // rejected.
    EXPECT_FALSE(duplicate.exec(QStringLiteral("INSERT INTO OBJECTS(ID, ID2) VALUES ('x', 'ID-B2')")));
}
