// Databases and spools made by the program's own earlier versions
// (scripts/make-schema-fixtures.sh): today's program opens each, brings it up
// to its schema, loses or changes none of the rows that were there, and
// records its own version as writing to it.
#include "base/programversion.h"
#include "common/testsupport.h"
#include "pgserver.h"
#include "storage/postgres/pgschema.h"
#include "storage/sql/programstamp.h"
#include "storage/sqlite/sqliteschema.h"
#include "storage/traffic/trafficspool.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tables a site's data lives in; the sums and event counts are derived
// from them and may be recounted by an upgrade.
const QStringList KeptTables = {QStringLiteral("models"),      QStringLiteral("PSI_stock"),
                                QStringLiteral("PSI_TEST_DEVICES"), QStringLiteral("PSI_ZNOMERA"),
                                QStringLiteral("PSI_TESTS"),   QStringLiteral("PSI_TRAFFIC"),
                                QStringLiteral("PSI_TestTypes"), QStringLiteral("PSI_Criteria")};

// Reads a table's column names without fetching any row: WHERE 1 = 0 gives an empty result whose
// record still lists every field in the table's order. A failed query is recorded as a test
// failure that names the table, and the list comes back empty.
QStringList columnsOf(QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table))) << table.toStdString();
    QStringList columns;
    for (int i = 0; i < query.record().count(); ++i)
        columns << query.record().fieldName(i);
    return columns;
}

// Every row of each kept table over the columns it had before, in one order.
using Snapshot = QMap<QString, QStringList>;
// Selects exactly the listed columns and sorts by their positions 1..n. For three columns that is
// ORDER BY 1,2,3, so two snapshots of the same rows compare equal whatever order either backend
// returns them in. Columns an upgrade adds are not in the list and never affect the comparison.
Snapshot snapshot(QSqlDatabase& db, const QMap<QString, QStringList>& columns)
{
    Snapshot rows;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        QStringList order;
        for (int i = 1; i <= it.value().size(); ++i)
            order << QString::number(i);
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                   .arg(it.value().join(QLatin1Char(',')), it.key(), order.join(QLatin1Char(',')))))
            << query.lastError().text().toStdString();
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < it.value().size(); ++i)
                values << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
            rows[it.key()] << values.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// Taken before the upgrade, so every later snapshot reads the columns the earlier schema had.
QMap<QString, QStringList> keptColumns(QSqlDatabase& db)
{
    QMap<QString, QStringList> columns;
    for (const QString& table : KeptTables)
        columns[table] = columnsOf(db, table);
    return columns;
}

// Compares table by table so that a failure names the table. The counts below check the snapshot
// taken before the upgrade, so a fixture that loaded nothing cannot pass by comparing empty with
// empty.
void expectRowsIntact(QSqlDatabase& db, const Snapshot& before, const QMap<QString, QStringList>& columns)
{
    const Snapshot after = snapshot(db, columns);
    for (const QString& table : KeptTables)
        EXPECT_EQ(after.value(table), before.value(table)) << table.toStdString();
    // What the fixtures hold: add-model twice, and rows.sql.
    EXPECT_EQ(before.value(QStringLiteral("models")).size(), 2);
    EXPECT_EQ(before.value(QStringLiteral("PSI_TRAFFIC")).size(), 4);
    EXPECT_EQ(before.value(QStringLiteral("PSI_TESTS")).size(), 2);
}

// Matches only the row carrying the running program's version. It returns that version once
// ProgramStamp::record has stored it and an empty string otherwise; rows of other versions never
// count.
QString writerOf(QSqlDatabase& db)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT version FROM orvek_writers WHERE version = '%1'").arg(programVersion())));
    return query.next() ? query.value(0).toString() : QString();
}

class SqliteFixture : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SqliteFixture, OpensWithEveryRowIntact)
{
    QTemporaryDir dir;
    // The fixture is copied into a temporary folder so that the upgrade changes only the copy.
    const QString path = dir.filePath(QStringLiteral("orvek.db"));
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath(QStringLiteral("schema/%1.db").arg(GetParam())), path));
    // Each parameter gets its own name in Qt's process-wide connection list, so the instances
    // never share a connection.
    const QString name = QStringLiteral("schema-fixture-%1").arg(GetParam());
    {
        // The handle lives in an inner block so that it is destroyed before removeDatabase; Qt
        // warns if a connection is removed while a QSqlDatabase copy of it is still alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        // The version and the snapshot are both read before ensure, since ensure rewrites the
        // schema they describe.
        const int from = Schema::version(db);
        const QMap<QString, QStringList> columns = keptColumns(db);
        const Snapshot before = snapshot(db, columns);
        QString error;
        ASSERT_TRUE(Schema::ensure(db, &error)) << error.toStdString();
        ASSERT_TRUE(ProgramStamp::record(db, &error)) << error.toStdString();
        // A fixture may be at the current version already (equal), but never newer than the
        // program.
        EXPECT_LE(from, Schema::Version);
        EXPECT_EQ(Schema::version(db), Schema::Version);
        expectRowsIntact(db, before, columns);
        EXPECT_EQ(writerOf(db), programVersion());
        // The kept sums exist for the upgraded runs.
        QSqlQuery sums(db);
        // count(*) always yields one row, so this fails only if the query itself fails, for
        // example when the table is missing.
        ASSERT_TRUE(sums.exec(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC_SUMS")) && sums.next());
        EXPECT_GT(sums.value(0).toInt(), 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

INSTANTIATE_TEST_SUITE_P(EarlierVersions, SqliteFixture,
                         ::testing::Values("sqlite-v1", "sqlite-v2", "sqlite-v3", "sqlite-v4"));

class PgFixture : public ::testing::TestWithParam<const char*>
{
};

TEST_P(PgFixture, UpgradesWithEveryRowIntact)
{
    // Without a cluster the case is skipped rather than failed.
    if (!PgServer::available())
        GTEST_SKIP() << "no PostgreSQL cluster (ORVEK_PG_STATE)";
    PgServer& server = PgServer::instance();
    // A fresh database per parameter; it is dropped at the end, after its connection has been
    // removed.
    const QString database = server.createDatabase();
    QProcess psql;
    // PGHOST, PGPORT, PGUSER and PGPASSWORD are the standard libpq variables, so psql needs only
    // the database name and the file on its command line.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGHOST"), server.host);
    environment.insert(QStringLiteral("PGPORT"), QString::number(server.port));
    environment.insert(QStringLiteral("PGUSER"), server.user);
    environment.insert(QStringLiteral("PGPASSWORD"), server.password);
    psql.setProcessEnvironment(environment);
    // -X skips the user's psqlrc and -q quiets the output. ON_ERROR_STOP=1 makes psql stop at the
    // first failing statement and exit non-zero, so a broken fixture fails the exit-code check
    // instead of leaving half a schema.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), database,
                                         QStringLiteral("-f"),
                                         testsupport::fixturePath(QStringLiteral("schema/%1.sql").arg(GetParam()))});
    // waitForFinished returns false on a timeout of 60000 ms, or if psql never started.
    ASSERT_TRUE(psql.waitForFinished(60000));
    ASSERT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
    const QString name = QStringLiteral("pg-fixture-%1").arg(GetParam());
    {
        QSqlDatabase db = server.connect(database, name);
        QString error;
        // A version above 0 shows that the loaded dump carries a schema version to upgrade from.
        const int from = PgSchema::version(db, &error);
        EXPECT_GT(from, 0) << error.toStdString();
        EXPECT_LE(from, PgSchema::Version);
        const QMap<QString, QStringList> columns = keptColumns(db);
        const Snapshot before = snapshot(db, columns);
        ASSERT_TRUE(PgSchema::upgrade(db, &error)) << error.toStdString();
        ASSERT_TRUE(ProgramStamp::record(db, &error)) << error.toStdString();
        EXPECT_EQ(PgSchema::version(db, &error), PgSchema::Version);
        // check runs after upgrade and the stamp, on the final schema; its error text explains a
        // failure.
        EXPECT_TRUE(PgSchema::check(db, &error)) << error.toStdString();
        expectRowsIntact(db, before, columns);
        EXPECT_EQ(writerOf(db), programVersion());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    server.dropDatabase(database);
}

INSTANTIATE_TEST_SUITE_P(EarlierVersions, PgFixture, ::testing::Values("pg-v1", "pg-v2", "pg-v3", "pg-v4", "pg-v5"));

class SpoolFixture : public ::testing::TestWithParam<const char*>
{
};

// The rows tests/fixtures/schema/spool-writer.cpp appended.
TEST_P(SpoolFixture, OpensWithEveryRowIntact)
{
    QTemporaryDir dir;
    // The copy takes the spool's default file name, so it is opened just as the program would find
    // it.
    const QString path = dir.filePath(QString::fromLatin1(TrafficSpool::DefaultFileName));
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath(QStringLiteral("schema/%1.db").arg(GetParam())), path));
    // QFile::copy keeps the source's permissions; this makes the copy readable and writable by its
    // owner whatever the fixture file carries.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    TrafficSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(path, TrafficSpool::DefaultLimitBytes, &error)) << error.toStdString();
    std::vector<TrafficSpool::Entry> entries;
    // Asks for up to 10 entries from the start, so getting exactly 3 also shows that nothing
    // beyond the three appended rows is there.
    ASSERT_TRUE(spool.read(0, 10, &entries, &error)) << error.toStdString();
    ASSERT_EQ(entries.size(), 3u);
    // Each field follows the entry index. For i = 1: id ends in 2, receivedMs is 1000 more than
    // the first, cnt 11, valid false, sats 6, gsm 21, power 13.5, event 0.
    for (int i = 0; i < 3; ++i) {
        const TrafficRow& row = entries[i].row;
        EXPECT_EQ(row.id_dev, QStringLiteral("35276005000000%1").arg(i + 1));
        EXPECT_EQ(row.receivedMs, 1741000000000LL + i * 1000);
        EXPECT_EQ(row.cnt, 10 + i);
        EXPECT_EQ(row.valid, i != 1);
        EXPECT_EQ(row.sats, 5 + i);
        EXPECT_EQ(row.gsm, 20 + i);
        EXPECT_DOUBLE_EQ(row.power, 12.5 + i);
        EXPECT_DOUBLE_EQ(row.ext_power, 24.25);
        EXPECT_EQ(row.event, i == 2 ? 17 : 0);
        EXPECT_EQ(row.sign_type, QStringLiteral("Знак-%1").arg(i));
    }
    // The spool is closed before the same file is opened as a plain SQLite database to read its
    // writers table.
    spool.close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("spool-fixture"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(writerOf(db), programVersion());
    db.close();
    // Drops the last handle so that removeDatabase finds the connection unused.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("spool-fixture"));
}

INSTANTIATE_TEST_SUITE_P(EarlierVersions, SpoolFixture, ::testing::Values("spool-1", "spool-2"));

} // namespace
