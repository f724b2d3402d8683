#include "storage/sqlite/sqliteschema.h"

#include "storage/sql/databaseerror.h"
#include "storage/sql/programstamp.h"
#include "storage/sql/sqlexec.h"
#include "storage/sql/sqltransaction.h"
#include "storage/sqlite/sqlitetrafficsums.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Version 1: the tables of the workstation, the phase types and the result thresholds.
constexpr const char* Version1[] = {
    R"(CREATE TABLE IF NOT EXISTS models(
         id INTEGER PRIMARY KEY,
         name TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS PSI_stock(
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         model INTEGER,
         dt TEXT,
         rows INTEGER,
         cols INTEGER))",
    R"(CREATE TABLE IF NOT EXISTS PSI_TEST_DEVICES(
         ID_STOCK INTEGER,
         ID_DEV TEXT,
         row INTEGER,
         col INTEGER))",
    R"(CREATE INDEX IF NOT EXISTS PSI_TEST_DEVICES_stock ON PSI_TEST_DEVICES(ID_STOCK))",
    R"(CREATE INDEX IF NOT EXISTS PSI_TEST_DEVICES_dev ON PSI_TEST_DEVICES(ID_DEV))",
    R"(CREATE TABLE IF NOT EXISTS PSI_TESTS(
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         idstock INTEGER,
         test_type INTEGER,
         dtstart TEXT,
         dtend TEXT NULL))",
    R"(CREATE INDEX IF NOT EXISTS PSI_TESTS_stock_type ON PSI_TESTS(idstock, test_type))",
    R"(CREATE TABLE IF NOT EXISTS PSI_TestTypes(
         id INTEGER PRIMARY KEY,
         name TEXT))",
    R"(INSERT OR IGNORE INTO PSI_TestTypes(id, name) VALUES
         (1, 'Нормальные условия'),
         (2, 'Пониженная температура'),
         (3, 'Повышенная температура'),
         (4, 'Контрольная проверка'))",
    R"(CREATE TABLE IF NOT EXISTS PSI_ZNOMERA(
         id TEXT PRIMARY KEY,
         zn TEXT))",
    R"(CREATE INDEX IF NOT EXISTS PSI_ZNOMERA_zn ON PSI_ZNOMERA(zn))",
    R"(CREATE TABLE IF NOT EXISTS OBJECTS(
         ID INTEGER PRIMARY KEY,
         ID2 TEXT UNIQUE))",
    R"(CREATE TABLE IF NOT EXISTS PSI_Criteria(
         name TEXT PRIMARY KEY,
         value REAL))",
    R"(INSERT OR IGNORE INTO PSI_Criteria(name, value) VALUES
         ('min_messages', 1),
         ('min_delivery_percent', 90),
         ('min_valid_percent', 80),
         ('flood_event_count', 100))",
    R"(CREATE TABLE IF NOT EXISTS PSI_TRAFFIC(
         id INTEGER PRIMARY KEY,
         id_dev TEXT NOT NULL,
         dt TEXT NOT NULL,
         cnt INTEGER,
         valid INTEGER,
         sats INTEGER,
         gsm INTEGER,
         power REAL,
         ext_power REAL,
         event INTEGER,
         sign_type TEXT))",
    R"(CREATE INDEX IF NOT EXISTS PSI_TRAFFIC_dev_dt ON PSI_TRAFFIC(id_dev, dt))",
};

// Version 3: OBJECTS.ID is the device's IMEI, and for a device learned from
// traffic that is its identifier; earlier files held a row number there.
constexpr const char* Version3[] = {
    R"(CREATE TABLE OBJECTS_v3(
         ID TEXT,
         ID2 TEXT UNIQUE))",
    R"(INSERT INTO OBJECTS_v3(ID, ID2) SELECT ID2, ID2 FROM OBJECTS)",
    R"(DROP TABLE OBJECTS)",
    R"(ALTER TABLE OBJECTS_v3 RENAME TO OBJECTS)",
};

using SqlExec::run;

template <size_t N>
bool runAll(QSqlDatabase& db, const char* const (&statements)[N], QString* error)
{
    for (const char* sql : statements) {
        if (!run(db, QString::fromUtf8(sql), error))
            return false;
    }
    return true;
}

// Version 2: the traffic sums of every run, kept by triggers.
bool addTrafficSums(QSqlDatabase& db, QString* error)
{
    for (const QString& sql : TrafficSums::schema()) {
        if (!run(db, sql, error))
            return false;
    }
    return run(db, TrafficSums::fillAll(), error) && run(db, TrafficSums::fillEvents(), error);
}

// Version 4: the event counts of every run beside the sums; removing old
// traffic leaves the kept figures as they are.
bool addEventCounts(QSqlDatabase& db, QString* error)
{
    for (const QString& sql : TrafficSums::dropTriggers() + TrafficSums::schema()) {
        if (!run(db, sql, error))
            return false;
    }
    return run(db, TrafficSums::fillEvents(), error);
}

bool upgrade(QSqlDatabase& db, int from, QString* error)
{
    if (from <= 0 && !runAll(db, Version1, error))
        return false;
    if (from <= 1 && !addTrafficSums(db, error))
        return false;
    if (from <= 2 && !runAll(db, Version3, error))
        return false;
    // From version 2 on the sums exist without the event counts; below, addTrafficSums made both.
    if (from >= 2 && from <= 3 && !addEventCounts(db, error))
        return false;
    return run(db, QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version), error);
}

} // namespace

namespace Schema {

int version(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
        return query.value(0).toInt();
    return -1;
}

bool ensure(QSqlDatabase& db, QString* error)
{
    // WAL lets readers and the writer of other workstations work side by side;
    // it cannot be switched inside a transaction.
    if (!run(db, QStringLiteral("PRAGMA journal_mode = WAL"), error))
        return false;
    // Take the write lock before reading the version, so two programs opening
    // a fresh file do not both upgrade it.
    SqlTransaction tx(db);
    if (!tx.begin(error))
        return false;
    const int from = version(db);
    QString failure;
    bool ok = true;
    if (from < 0) {
        failure = QStringLiteral("Не удалось прочитать версию базы данных");
        ok = false;
    } else if (from > Version) {
        failure = QStringLiteral("База данных версии %1 создана более новой программой (версия программы %2)")
                      .arg(from)
                      .arg(Version);
        ok = false;
    } else if (from < Version) {
        ok = upgrade(db, from, &failure);
    }
    // The versions of the programs writing to the file: a table beside the
    // versioned schema, which programs of any version make when missing.
    ok = ok && run(db, ProgramStamp::createStatement(), &failure);
    if (ok && tx.commit(&failure))
        return true;
    if (error)
        *error = failure;
    return false;
}

} // namespace Schema
