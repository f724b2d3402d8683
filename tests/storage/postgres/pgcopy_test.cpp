/*
 * Tests PgCopy::writeTraffic, which stores a batch of traffic rows and newly seen device ids in a
 * PostgreSQL test database. Each database gets the schema from PgSchema::upgrade and a stock of
 * three placed devices in an open run. The first test writes two batches and compares the result
 * with plain INSERT statements into a second database, checking traffic, kept sums, event counts
 * and OBJECTS. Further tests check special texts and extreme numbers, and that a refused row keeps
 * nothing and reports the server's message and code. The last checks that a killed session is
 * reported Unreachable.
 */
#include "pgserver.h"

#include "storage/postgres/pgcopy.h"
#include "storage/postgres/pgschema.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Local time, after the open run's start at 08:30, so every test row falls inside that run.
const qint64 T0 = QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0)).toMSecsSinceEpoch();

// Every field is derived from cnt, so rows differ and cover gsm 99 and events 17 and 2. For cnt
// 14: valid (14 % 3 is 2), sats 2, gsm 99, power 12.0, ext_power 23.5, event 0.
TrafficRow row(const QString& id, qint64 ms, int cnt)
{
    TrafficRow r;
    r.id_dev = id;
    r.receivedMs = ms;
    r.cnt = cnt;
    r.valid = cnt % 3 != 0;
    r.sats = cnt % 12;
    r.gsm = cnt % 7 == 0 ? 99 : cnt % 32;
    r.power = 11.5 + (cnt % 9) * 0.1;
    r.ext_power = 24.0 - (cnt % 4) * 0.25;
    r.event = cnt % 11 == 0 ? 17 : cnt % 5 == 0 ? 2 : 0;
    r.sign_type = QStringLiteral("57");
    return r;
}

// The pointers point into rows and stay valid only while that vector is alive and unchanged.
std::vector<const TrafficRow*> pointers(const std::vector<TrafficRow>& rows)
{
    std::vector<const TrafficRow*> out;
    for (const TrafficRow& r : rows)
        out.push_back(&r);
    return out;
}

// Every row of a query as text, for comparing two databases.
QStringList rows(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    QStringList out;
    while (query.next()) {
        QStringList fields;
        // A NULL is written as the text NULL, so it differs from an empty string.
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

qint64 scalar(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    // -1 when the query returns no row.
    return query.next() ? query.value(0).toLongLong() : -1;
}

void exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    // A failed ASSERT only returns from this helper; the calling test keeps running.
    ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
}

class PgCopyTest : public PgTest
{
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // A skip in PgTest::SetUp only leaves that function, so it is checked here before opening
        // a connection.
        if (IsSkipped())
            return;
        db = open(database, QStringLiteral("pg-copy"));
    }

    void TearDown() override
    {
        db.close();
        db = QSqlDatabase();
        // Both connection names are removed whether or not this test opened them.
        for (const QString& name : {QStringLiteral("pg-copy"), QStringLiteral("pg-copy-insert")})
            QSqlDatabase::removeDatabase(name);
        // The second database exists only when a test created it into other.
        if (!other.isEmpty())
            PgServer::instance().dropDatabase(other);
        PgTest::TearDown();
    }

    static QSqlDatabase open(const QString& name, const QString& connection)
    {
        QSqlDatabase opened = PgServer::instance().connect(name, connection);
        QString error;
        EXPECT_TRUE(PgSchema::upgrade(opened, &error)) << error.toStdString();
        // A stock of three devices in a running phase; D9 sends but has no place.
        for (const char* sql : {"INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (1, '2026-03-02 08:00:00', 1, 3)",
                                "INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES "
                                "(1, 'D0', 1, 1), (1, 'D1', 1, 2), (1, 'D2', 1, 3)",
                                "INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) "
                                "VALUES (1, 1, '2026-03-02 08:30:00', NULL)"})
            exec(opened, QString::fromLatin1(sql));
        return opened;
    }

    // The pointer list is built from batch, which outlives the call.
    TrafficStore::Result write(const std::vector<TrafficRow>& batch, const QStringList& newIds)
    {
        const auto list = pointers(batch);
        return PgCopy::writeTraffic(db, list, newIds);
    }

    QSqlDatabase db;
    QString other;
};

// Ordered by id, so both the rows and the order they were written are compared.
constexpr const char* TrafficColumns =
    "SELECT id, id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type FROM PSI_TRAFFIC ORDER BY id";
constexpr const char* SumsColumns = "SELECT * FROM PSI_TRAFFIC_SUMS ORDER BY run, id_dev";
constexpr const char* EventColumns = "SELECT * FROM PSI_TRAFFIC_EVENTS ORDER BY run, id_dev, event";

} // namespace

// Two batches by COPY and the same rows by INSERT statements into a second
// database: the same traffic, devices, sums and event counts.
TEST_F(PgCopyTest, SameRowsAndSumsAsInserts)
{
    // 3000 rows 250 ms apart; every fourth goes to D9, the rest to D0, D1 and D2. The first 1800
    // form the first batch, the other 1200 the second.
    std::vector<std::vector<TrafficRow>> batches(2);
    for (int i = 0; i < 3000; ++i)
        batches[i < 1800 ? 0 : 1].push_back(row(QStringLiteral("D%1").arg(i % 4 == 3 ? 9 : i % 4), T0 + i * 250, i));
    ASSERT_EQ(write(batches[0], {QStringLiteral("D0"), QStringLiteral("D1"), QStringLiteral("D2"), QStringLiteral("D9")})
                  .kind,
              TrafficStore::Result::Stored);
    // D0 again: already known to OBJECTS, which keeps one entry.
    const TrafficStore::Result second = write(batches[1], {QStringLiteral("D0")});
    ASSERT_EQ(second.kind, TrafficStore::Result::Stored) << second.reason.toStdString();

    // Kept in other so TearDown drops it.
    other = PgServer::instance().createDatabase();
    QSqlDatabase inserted = open(other, QStringLiteral("pg-copy-insert"));
    for (const auto& batch : batches) {
        QSqlQuery query(inserted);
        // One INSERT with ten placeholders per row, bound in the same order as the value list
        // below.
        QString sql = QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, "
                                     "event, sign_type) VALUES ");
        for (size_t i = 0; i < batch.size(); ++i)
            sql += QLatin1String(i ? ",(?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?)");
        ASSERT_TRUE(query.prepare(sql));
        for (const TrafficRow& r : batch) {
            for (const QVariant& value :
                 {QVariant(r.id_dev), QVariant(QDateTime::fromMSecsSinceEpoch(r.receivedMs).toString(
                                          QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))),
                  QVariant(r.cnt), QVariant(r.valid ? 1 : 0), QVariant(r.sats), QVariant(r.gsm), QVariant(r.power),
                  QVariant(r.ext_power), QVariant(r.event), QVariant(r.sign_type)})
                query.addBindValue(value);
        }
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    // The INSERT route fills OBJECTS by hand with the four devices, ID equal to ID2.
    exec(inserted, QStringLiteral("INSERT INTO OBJECTS(ID, ID2) VALUES ('D0', 'D0'), ('D1', 'D1'), ('D2', 'D2'), ('D9', 'D9')"));

    for (const char* sql : {TrafficColumns, SumsColumns, EventColumns, "SELECT ID, ID2 FROM OBJECTS ORDER BY ID2"}) {
        const QStringList copied = rows(db, QString::fromLatin1(sql));
        // A non-empty result keeps the comparison from passing with both sides empty.
        EXPECT_FALSE(copied.isEmpty()) << sql;
        EXPECT_EQ(copied, rows(inserted, QString::fromLatin1(sql))) << sql;
    }
    // 2250 is the 3000 rows less the 750 of D9, which has no place in the stock.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT sum(n) FROM PSI_TRAFFIC_SUMS")), 2250);
}

// Texts with COPY's own control characters, and extreme numbers, come back exactly.
TEST_F(PgCopyTest, SpecialValuesRoundTrip)
{
    // Ids with tab, backslash, newline, carriage return, the sequences \N and \., Cyrillic
    // letters, spaces and quotes.
    const QStringList ids = {
        QStringLiteral("tab\there"), QStringLiteral("back\\slash"), QStringLiteral("line\nend"),
        QStringLiteral("cr\rlf"), QStringLiteral("\\N"), QStringLiteral("\\."), QStringLiteral("кириллица ё"),
        QStringLiteral("  spaced  "), QStringLiteral("'quote\"s;--"), QStringLiteral("\\\t\\n"),
    };
    // Includes -0.0, a tiny and the largest double, infinity and NaN, cycled over the rows.
    const double numbers[] = {0.1, -0.0, 1e-300, 1.7976931348623157e308, 12.345678901234567,
                              std::numeric_limits<double>::infinity(), std::nan("")};
    std::vector<TrafficRow> batch;
    for (int i = 0; i < ids.size(); ++i) {
        // Times step by 999 ms plus 1, so milliseconds vary from row to row.
        TrafficRow r = row(ids[i], T0 + i * 999 + 1, i);
        r.sign_type = ids[(i + 1) % ids.size()];
        r.power = numbers[i % std::size(numbers)];
        // ext_power takes the negated number three places on, so power and ext_power differ in
        // each row.
        r.ext_power = -numbers[(i + 3) % std::size(numbers)];
        // Alternates the smallest and largest int.
        r.cnt = i % 2 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        batch.push_back(r);
    }
    // The last row has a NULL sign_type and the first an empty one, so NULL and empty text must
    // come back apart.
    batch.back().sign_type = QString();   // NULL
    batch.front().sign_type = QLatin1String("");

    const TrafficStore::Result result = write(batch, ids);
    ASSERT_EQ(result.kind, TrafficStore::Result::Stored) << result.reason.toStdString();

    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT id_dev, sign_type, power, ext_power, cnt, "
                                          "to_char(dt, 'YYYY-MM-DD HH24:MI:SS.MS') FROM PSI_TRAFFIC ORDER BY id")));
    for (const TrafficRow& expected : batch) {
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), expected.id_dev);
        EXPECT_EQ(query.isNull(1), expected.sign_type.isNull()) << expected.id_dev.toStdString();
        EXPECT_EQ(query.value(1).toString(), expected.sign_type);
        // NaN never equals itself, so it is checked with isnan. signbit is checked too, because
        // -0.0 compares equal to 0.0.
        for (const auto& [column, value] : {std::pair{2, expected.power}, std::pair{3, expected.ext_power}}) {
            const double stored = query.value(column).toDouble();
            if (std::isnan(value)) {
                EXPECT_TRUE(std::isnan(stored));
            } else {
                EXPECT_EQ(stored, value) << expected.id_dev.toStdString();
                EXPECT_EQ(std::signbit(stored), std::signbit(value)) << expected.id_dev.toStdString();
            }
        }
        EXPECT_EQ(query.value(4).toInt(), expected.cnt);
        // The server's text of dt, with milliseconds, must match the row's local time.
        EXPECT_EQ(query.value(5).toString(), QDateTime::fromMSecsSinceEpoch(expected.receivedMs)
                                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    EXPECT_FALSE(query.next());
    // OBJECTS must hold each id once. Both lists are sorted because the table's order is not
    // fixed.
    QStringList objects = rows(db, QStringLiteral("SELECT ID2 FROM OBJECTS"));
    QStringList sortedIds = ids;
    objects.sort();
    sortedIds.sort();
    EXPECT_EQ(objects, sortedIds);
}

// A row the server refuses, in the middle of a batch or in its devices: the
// server's words and code, nothing of the batch kept, and the link still usable.
TEST_F(PgCopyTest, RefusedBatchLeavesNothing)
{
    // Makes OBJECTS refuse one id, so a refusal can come from the device list rather than the
    // traffic.
    exec(db, QStringLiteral("ALTER TABLE OBJECTS ADD CONSTRAINT objects_named CHECK (ID2 <> 'refused')"));
    struct Case
    {
        const char* name;
        QString badId;         // the id_dev of row 500
        QString badObject;     // one more new device
        const char* sqlState;
        const char* words;
    };
    // Row 500 carries a null id or an id with a NUL character, or a new device is added that the
    // check refuses. Each case names the SQL state and words the reason must hold.
    const Case cases[] = {
        {"no device", QString(), {}, "23502", "id_dev"},
        {"NUL in a text", QString::fromUtf8("D\0x", 3), {}, "22021", "0x00"},
        {"device refused", QStringLiteral("D1"), QStringLiteral("refused"), "23514", "objects_named"},
    };
    for (const Case& c : cases) {
        std::vector<TrafficRow> batch;
        // The same 1000-row batch each time, with only row 500 changed.
        for (int i = 0; i < 1000; ++i)
            batch.push_back(row(i == 500 ? c.badId : QStringLiteral("D1"), T0 + i, i));
        QStringList newIds = {QStringLiteral("D1")};
        if (!c.badObject.isEmpty())
            newIds << c.badObject;
        const TrafficStore::Result result = write(batch, newIds);
        EXPECT_EQ(result.kind, TrafficStore::Result::Refused) << c.name;
        // The reason must end with the SQL state in parentheses.
        EXPECT_TRUE(result.reason.endsWith(QStringLiteral(" (%1)").arg(QLatin1String(c.sqlState))))
            << c.name << ": " << result.reason.toStdString();
        EXPECT_TRUE(result.reason.contains(QLatin1String(c.words))) << c.name << ": " << result.reason.toStdString();
        EXPECT_TRUE(result.reason.contains(QLatin1String(c.sqlState))) << c.name;
        // All three tables are still empty after each case, so nothing of any refused batch was
        // kept.
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 0) << c.name;
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM OBJECTS")), 0) << c.name;
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC_SUMS")), 0) << c.name;
    }
    // After three refusals the same connection still stores a good row.
    const std::vector<TrafficRow> good = {row(QStringLiteral("D1"), T0, 1)};
    EXPECT_EQ(write(good, {QStringLiteral("D1")}).kind, TrafficStore::Result::Stored);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")), 1);
}

// The server ends the session: the link is reported gone, not the rows refused.
TEST_F(PgCopyTest, LostLinkIsNoRefusal)
{
    // The server process of this test's connection, ended from a second connection to the same
    // database.
    const qint64 pid = scalar(db, QStringLiteral("SELECT pg_backend_pid()"));
    {
        QSqlDatabase admin = PgServer::instance().connect(database, QStringLiteral("pg-copy-admin"));
        exec(admin, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
        admin.close();
    }
    // Removed after the block, once the handle is gone.
    QSqlDatabase::removeDatabase(QStringLiteral("pg-copy-admin"));
    const std::vector<TrafficRow> batch = {row(QStringLiteral("D1"), T0, 1)};
    const TrafficStore::Result result = write(batch, {QStringLiteral("D1")});
    // A dead link must come back as Unreachable with a reason, not as a refusal of the rows.
    EXPECT_EQ(result.kind, TrafficStore::Result::Unreachable) << result.reason.toStdString();
    EXPECT_FALSE(result.reason.isEmpty());
}
