#include "storage/postgres/pgschema.h"

#include "storage/sql/databaseerror.h"
#include "storage/postgres/pgfunctions.h"
#include "storage/postgres/pgtrafficsums.h"
#include "storage/sql/programstamp.h"
#include "storage/sql/sqlexec.h"
#include "storage/sql/sqltransaction.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Any number of workstations may run `db init` at once: the steps wait for each other.
constexpr const char* LockSchema = "SELECT pg_advisory_xact_lock(7301000001)";

// Version 1: the tables of the workstation, the phase types, the result
// thresholds, the kept traffic sums, and the procedures and table functions
// that the workstation and other clients call.
constexpr const char* Tables[] = {
    "CREATE TABLE orvek_schema(version integer NOT NULL)",
    "INSERT INTO orvek_schema(version) VALUES (0)",
    R"(CREATE TABLE models(
         id serial PRIMARY KEY,
         name text NOT NULL))",
    R"(CREATE TABLE PSI_stock(
         id bigserial PRIMARY KEY,
         model integer,
         dt timestamp(3),
         rows integer,
         cols integer))",
    // pos keeps the order in which places were added, for the reports.
    R"(CREATE TABLE PSI_TEST_DEVICES(
         pos bigserial PRIMARY KEY,
         ID_STOCK bigint,
         ID_DEV text,
         row integer,
         col integer))",
    "CREATE INDEX PSI_TEST_DEVICES_stock ON PSI_TEST_DEVICES(ID_STOCK)",
    "CREATE INDEX PSI_TEST_DEVICES_dev ON PSI_TEST_DEVICES(ID_DEV)",
    R"(CREATE TABLE PSI_TESTS(
         id bigserial PRIMARY KEY,
         idstock bigint,
         test_type integer,
         dtstart timestamp(3),
         dtend timestamp(3)))",
    "CREATE INDEX PSI_TESTS_stock_type ON PSI_TESTS(idstock, test_type)",
    R"(CREATE TABLE PSI_TestTypes(
         id integer PRIMARY KEY,
         name text))",
    R"(INSERT INTO PSI_TestTypes(id, name) VALUES
         (1, 'Нормальные условия'),
         (2, 'Пониженная температура'),
         (3, 'Повышенная температура'),
         (4, 'Контрольная проверка'))",
    R"(CREATE TABLE PSI_ZNOMERA(
         id text PRIMARY KEY,
         zn text))",
    "CREATE INDEX PSI_ZNOMERA_zn ON PSI_ZNOMERA(zn)",
    R"(CREATE TABLE OBJECTS(
         ID bigserial PRIMARY KEY,
         ID2 text UNIQUE))",
    R"(CREATE TABLE PSI_Criteria(
         name text PRIMARY KEY,
         value double precision))",
    R"(INSERT INTO PSI_Criteria(name, value) VALUES
         ('min_messages', 1),
         ('min_delivery_percent', 90),
         ('min_valid_percent', 80),
         ('flood_event_count', 100))",
    R"(CREATE TABLE PSI_TRAFFIC(
         id bigserial PRIMARY KEY,
         id_dev text NOT NULL,
         dt timestamp(3) NOT NULL,
         cnt integer,
         valid integer,
         sats integer,
         gsm integer,
         power double precision,
         ext_power double precision,
         event integer,
         sign_type text))",
    "CREATE INDEX PSI_TRAFFIC_dev_dt ON PSI_TRAFFIC(id_dev, dt)",
};

bool createVersion1(QSqlDatabase& db, QString* error)
{
    for (const char* sql : Tables) {
        if (!SqlExec::run(db, QString::fromUtf8(sql), error))
            return false;
    }
    for (const QString& sql : PgTrafficSums::definitions()) {
        if (!SqlExec::run(db, sql, error))
            return false;
    }
    return true;
}

// The event counts beside the sums; the result functions read them.
bool addEventCounts(QSqlDatabase& db, QString* error)
{
    for (const QString& sql : PgTrafficSums::eventCounts() + PgFunctions::definitions()) {
        if (!SqlExec::run(db, sql, error))
            return false;
    }
    return true;
}

// Version 3: OBJECTS.ID is the device's IMEI, and for a device learned from
// traffic that is its identifier, as on the embedded database; earlier
// databases held a serial number there, which becomes the identifier. The
// functions are made anew, the first-pass yield (ModelYield) among them.
bool objectIdIsTheIdentifier(QSqlDatabase& db, QString* error)
{
    for (const QString& sql : PgFunctions::definitions()) {
        if (!SqlExec::run(db, sql, error))
            return false;
    }
    for (const char* sql : {"ALTER TABLE OBJECTS ALTER COLUMN ID DROP DEFAULT",
                            "ALTER TABLE OBJECTS DROP CONSTRAINT IF EXISTS objects_pkey",
                            "ALTER TABLE OBJECTS ALTER COLUMN ID DROP NOT NULL",
                            "ALTER TABLE OBJECTS ALTER COLUMN ID TYPE text USING ID2",
                            "DROP SEQUENCE IF EXISTS objects_id_seq"}) {
        if (!SqlExec::run(db, QString::fromLatin1(sql), error))
            return false;
    }
    return true;
}

// Version 4: traffic triggers and run triggers wait for each other; the sums already kept
// are recounted, mending any that an earlier race left wrong.
bool lockRuns(QSqlDatabase& db, QString* error)
{
    for (const QString& sql : PgTrafficSums::runLocks()) {
        if (!SqlExec::run(db, sql, error))
            return false;
    }
    return SqlExec::run(db, QStringLiteral("SELECT psi_sums_recount(ARRAY(SELECT id FROM PSI_TESTS), NULL)"), error);
}

// Version 5: traffic from a workstation's spool is stored once. Each spool
// (origin) sends its rows in the order of their ids; the highest id the server
// committed is kept here, written in the transaction of the rows, and a row at
// or below it is one sent again after a crash or a lost reply.
bool keepSpoolMarks(QSqlDatabase& db, QString* error)
{
    return SqlExec::run(db,
                        QStringLiteral("CREATE TABLE IF NOT EXISTS PSI_TRAFFIC_SENT(origin text PRIMARY KEY, through bigint NOT NULL)"),
                        error);
}

// Version 6: the versions of the programs writing to the server (ProgramStamp),
// which workstations used to make themselves at every connection; a server
// where one of them did keeps what it holds.
bool keepWriters(QSqlDatabase& db, QString* error)
{
    return SqlExec::run(db, ProgramStamp::createStatement(), error);
}

using Step = bool (*)(QSqlDatabase&, QString*);
// Step i brings version i to version i + 1.
constexpr Step Steps[] = {createVersion1, addEventCounts, objectIdIsTheIdentifier, lockRuns, keepSpoolMarks,
                          keepWriters};
static_assert(std::size(Steps) == PgSchema::Version);

QString newerText(int found)
{
    return QStringLiteral("База данных версии %1 создана более новой программой (версия программы %2)")
        .arg(found)
        .arg(PgSchema::Version);
}

// One step in a transaction of its own, unless another program did it meanwhile.
bool upgradeStep(QSqlDatabase& db, int* reached, QString* error)
{
    SqlTransaction tx(db);
    if (!tx.begin(error))
        return false;
    QString failure;
    bool ok = SqlExec::run(db, QString::fromLatin1(LockSchema), &failure);
    const int from = ok ? PgSchema::version(db, &failure) : -1;
    if (ok && from < 0)
        ok = false;
    else if (ok && from > PgSchema::Version) {
        failure = newerText(from);
        ok = false;
    } else if (ok && from < PgSchema::Version) {
        ok = Steps[from](db, &failure)
            && SqlExec::run(db, QStringLiteral("UPDATE orvek_schema SET version = :version"),
                            {{QStringLiteral("version"), from + 1}}, &failure);
    }
    if (ok && tx.commit(&failure)) {
        *reached = ok && from < PgSchema::Version ? from + 1 : from;
        return true;
    }
    if (error)
        *error = failure;
    return false;
}

} // namespace

namespace PgSchema {

int version(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT to_regclass('orvek_schema') IS NOT NULL")) || !query.next()) {
        if (error)
            *error = serverText(query.lastError());
        return -1;
    }
    if (!query.value(0).toBool())
        return 0;
    if (!query.exec(QStringLiteral("SELECT max(version) FROM orvek_schema")) || !query.next()) {
        if (error)
            *error = serverText(query.lastError());
        return -1;
    }
    return query.value(0).toInt();
}

bool upgrade(QSqlDatabase& db, QString* error)
{
    for (int reached = 0; reached < Version;) {
        if (!upgradeStep(db, &reached, error))
            return false;
    }
    return true;
}

bool check(QSqlDatabase& db, QString* error)
{
    QString failure;
    const int found = version(db, &failure);
    if (found == Version)
        return true;
    if (error) {
        if (found < 0)
            *error = failure;
        else if (found > Version)
            *error = newerText(found);
        else
            *error = QStringLiteral("База данных %1 не подготовлена для программы (версия %2, нужна %3): "
                                    "выполните orvek-tool db init")
                         .arg(db.databaseName())
                         .arg(found)
                         .arg(Version);
    }
    return false;
}

} // namespace PgSchema
