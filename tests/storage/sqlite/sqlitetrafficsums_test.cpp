#include "databasefile.h"
#include "storage/sqlite/sqlitetrafficsums.h"
#include "storage/sqlite/sqliteschema.h"
#include "storage/sqlite/sqlitetrafficstore.h"
#include "storage/tablefunctions.h"
#include "storage/traffic/trafficrecorder.h"

#include <QDateTime>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Rows = QList<QVariantList>;

// The sums of every run and device of its stock, counted straight from the
// traffic rows: what PSI_TRAFFIC_SUMS must hold.
constexpr const char* CountedSums = R"(
SELECT t.id, p.id_dev, count(*), count(CASE WHEN p.valid = 1 THEN 1 END), max(p.cnt), min(p.cnt),
       coalesce(sum(CASE WHEN p.gsm BETWEEN 0 AND 31 THEN p.gsm END), 0),
       count(CASE WHEN p.gsm BETWEEN 0 AND 31 THEN 1 END),
       coalesce(sum(CASE WHEN p.valid = 1 THEN p.sats END), 0), count(CASE WHEN p.valid = 1 THEN p.sats END),
       max(p.power), min(p.power), count(CASE WHEN p.event <> 0 THEN 1 END),
       (SELECT q.cnt FROM PSI_TRAFFIC q WHERE q.id_dev = p.id_dev AND q.dt >= t.dtstart
          AND (q.dt <= t.dtend OR coalesce(t.dtend, '') = '') ORDER BY q.dt, q.id LIMIT 1),
       (SELECT q.cnt FROM PSI_TRAFFIC q WHERE q.id_dev = p.id_dev AND q.dt >= t.dtstart
          AND (q.dt <= t.dtend OR coalesce(t.dtend, '') = '') ORDER BY q.dt DESC, q.id DESC LIMIT 1)
FROM PSI_TESTS t
JOIN (SELECT DISTINCT ID_STOCK, ID_DEV FROM PSI_TEST_DEVICES) d ON d.ID_STOCK = t.idstock
JOIN PSI_TRAFFIC p ON p.id_dev = d.ID_DEV AND p.dt >= t.dtstart AND (p.dt <= t.dtend OR coalesce(t.dtend, '') = '')
GROUP BY t.id, p.id_dev)";

// The count of each non-zero event code per run and device, counted from the
// rows, beside the kept ones of the same (not marked) sums.
constexpr const char* CountedEvents = R"(
SELECT t.id, p.id_dev, p.event, count(*)
FROM PSI_TESTS t
JOIN (SELECT DISTINCT ID_STOCK, ID_DEV FROM PSI_TEST_DEVICES) d ON d.ID_STOCK = t.idstock
JOIN PSI_TRAFFIC p ON p.id_dev = d.ID_DEV AND p.dt >= t.dtstart AND (p.dt <= t.dtend OR coalesce(t.dtend, '') = '')
WHERE p.event <> 0 AND NOT EXISTS (SELECT 1 FROM PSI_TRAFFIC_SUMS s WHERE s.run = t.id AND s.id_dev = p.id_dev AND s.dirty = 1)
GROUP BY t.id, p.id_dev, p.event
ORDER BY 1, 2, 3)";

constexpr const char* KeptEvents = R"(
SELECT e.run, e.id_dev, e.event, e.n FROM PSI_TRAFFIC_EVENTS e
WHERE NOT EXISTS (SELECT 1 FROM PSI_TRAFFIC_SUMS s WHERE s.run = e.run AND s.id_dev = e.id_dev AND s.dirty = 1)
ORDER BY 1, 2, 3)";

constexpr const char* KeptSums = R"(
SELECT run, id_dev, n, nvalid, cmax, cmin, gsum, gn, ssum, sn, pmax, pmin, nevents, first_cnt, last_cnt, dirty
FROM PSI_TRAFFIC_SUMS)";

// Three stocks on one embedded database, with traffic from a fixed random
// sequence: counters that restart or are missing, fixes and levels of every
// kind, bursts of events and messages stamped in the same millisecond.
class TrafficSumsTest : public DatabaseFileTest
{
protected:
    Rows query(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q = execute(sql, values);
        return rowsOf(q);
    }

    static Rows rowsOf(QSqlQuery& q)
    {
        Rows rows;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        return rows;
    }

    void exec(const QString& sql, const QVariantList& values = {}) { query(sql, values); }

    static QString at(int minute, int ms = 0)
    {
        return QStringLiteral("2026-03-02 %1:%2:%3.%4")
            .arg(9 + minute / 60, 2, 10, QLatin1Char('0'))
            .arg(minute % 60, 2, 10, QLatin1Char('0'))
            .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    }

    // Traffic of the devices D0..D5 over five hours.
    void traffic(int rows, int firstMinute = 0)
    {
        db.transaction();
        for (int i = 0; i < rows; ++i) {
            const int device = int(random() % 6);
            const int minute = firstMinute + int(random() % 300);
            const int ms = random() % 8 == 0 ? 0 : int(random() % 60000);
            const QVariant cnt = random() % 10 == 0 ? QVariant() : QVariant(int(random() % 40));
            exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, "
                                "sign_type) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, '57')"),
                 {QStringLiteral("D%1").arg(device), at(minute, ms), cnt, int(random() % 3), int(random() % 12),
                  int(random() % 40), 11.0 + double(random() % 30) / 10, random() % 4 == 0 ? 17 : 0});
        }
        db.commit();
    }

    int stock(const QStringList& devices)
    {
        exec(QStringLiteral("INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (1, ?, 1, 9)"), {at(0)});
        const int id = query(QStringLiteral("SELECT max(id) FROM PSI_stock"))[0][0].toInt();
        int col = 0;
        for (const QString& device : devices)
            exec(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (?, ?, 1, ?)"),
                 {id, device, ++col});
        return id;
    }

    void run(int stock, int type, const QString& start, const QVariant& end)
    {
        exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (?, ?, ?, ?)"),
             {stock, type, start, end});
    }

    // Every kept row that is not marked for recounting equals the counted one,
    // and every counted row is kept.
    void expectSumsKept(const char* step)
    {
        SCOPED_TRACE(step);
        QMap<QString, QVariantList> counted;
        for (const QVariantList& row : query(QString::fromLatin1(CountedSums)))
            counted.insert(row[0].toString() + QLatin1Char('/') + row[1].toString(), row);
        int clean = 0;
        for (QVariantList row : query(QString::fromLatin1(KeptSums))) {
            const QString key = row[0].toString() + QLatin1Char('/') + row[1].toString();
            const bool dirty = row.takeLast().toInt() == 1;
            EXPECT_TRUE(dirty || counted.contains(key)) << "kept but not counted: " << key.toStdString();
            if (!dirty && counted.contains(key)) {
                ++clean;
                EXPECT_EQ(row, counted.take(key)) << key.toStdString();
            } else {
                counted.remove(key);
            }
        }
        EXPECT_TRUE(counted.isEmpty()) << "counted but not kept: " << counted.firstKey().toStdString();
        EXPECT_GT(clean, 0);
        EXPECT_EQ(query(QString::fromLatin1(KeptEvents)), query(QString::fromLatin1(CountedEvents)));
    }

    int dirtyRows()
    {
        return query(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC_SUMS WHERE dirty = 1")).value(0).value(0).toInt();
    }

    // Every result function of every stock, device and factory number.
    QList<Rows> everyResult()
    {
        QList<Rows> all;
        for (const QString& name : TableFunctions::names()) {
            QList<QVariant> args;
            switch (TableFunctions::argument(name)) {
            case TableFunctions::Argument::Stock:
                args = {1, 2, 3};
                break;
            case TableFunctions::Argument::DeviceId:
                for (int device = 0; device < 6; ++device)
                    args << QStringLiteral("D%1").arg(device);
                break;
            case TableFunctions::Argument::FactoryNumber:
                args = {QStringLiteral("ZN-1")};
                break;
            case TableFunctions::Argument::None:
                args = {QVariant()};
                break;
            }
            for (const QVariant& arg : args) {
                QSqlQuery q = TableFunctions::run(db, name, arg);
                EXPECT_TRUE(q.isActive()) << name.toStdString() << ": " << q.lastError().text().toStdString();
                all << rowsOf(q);
            }
        }
        return all;
    }

    // A stock of D0..D3 with D1 on two places and a free place, one of D2..D5,
    // one of D0 alone; closed and open runs, a repeated phase, windows on and
    // off the minute, one that ends before it starts.
    void setUpStocks()
    {
        stock({QStringLiteral("D0"), QStringLiteral("D1"), QStringLiteral("D1"), QString(), QStringLiteral("D2"),
               QStringLiteral("D3")});
        stock({QStringLiteral("D2"), QStringLiteral("D3"), QStringLiteral("D4"), QStringLiteral("D5")});
        stock({QStringLiteral("D0")});
        exec(QStringLiteral("INSERT INTO PSI_ZNOMERA(id, zn) VALUES ('D1', 'ZN-1')"));
        run(1, 1, at(0, 0), at(60, 0));
        run(1, 2, at(50, 12345), at(140, 59999));
        run(1, 1, at(70, 500), at(100, 500));
        run(1, 4, at(200, 1), QVariant());
        run(2, 1, at(30, 30000), at(31, 0));
        run(2, 3, at(150, 0), at(120, 0));
        run(3, 2, at(10, 0), QString());
    }

    unsigned random() { return unsigned(generator()); }

    std::mt19937 generator{20261212};
};

} // namespace

TEST_F(TrafficSumsTest, SumsFollowEveryChangeOfTrafficRunsAndPlaces)
{
    traffic(400);   // recorded before the stocks exist
    setUpStocks();
    expectSumsKept("runs and places over stored traffic");
    traffic(1500);
    expectSumsKept("traffic recorded during the runs");

    const struct
    {
        const char* step;
        const char* sql;
        QVariantList values;
    } changes[] = {
        {"open run closed", "UPDATE PSI_TESTS SET dtend = ? WHERE id = 4", {at(250, 777)}},
        {"closed run opened again", "UPDATE PSI_TESTS SET dtend = NULL WHERE id = 2", {}},
        {"run start moved", "UPDATE PSI_TESTS SET dtstart = ? WHERE id = 1", {at(20, 1)}},
        {"run moved to another stock", "UPDATE PSI_TESTS SET idstock = 2 WHERE id = 3", {}},
        {"run deleted", "DELETE FROM PSI_TESTS WHERE id = 5", {}},
        {"one of two places of a device cleared", "DELETE FROM PSI_TEST_DEVICES WHERE ID_STOCK = 1 AND col = 2", {}},
        {"device taken off the rack", "DELETE FROM PSI_TEST_DEVICES WHERE ID_STOCK = 1 AND ID_DEV = 'D3'", {}},
        {"free place filled", "UPDATE PSI_TEST_DEVICES SET ID_DEV = 'D5' WHERE ID_STOCK = 1 AND col = 4", {}},
        {"device moved to another stock", "UPDATE PSI_TEST_DEVICES SET ID_STOCK = 3 WHERE ID_DEV = 'D4'", {}},
    };
    for (const auto& change : changes) {
        exec(QString::fromLatin1(change.sql), change.values);
        expectSumsKept(change.step);
    }

    EXPECT_EQ(dirtyRows(), 0);
    exec(QStringLiteral("DELETE FROM PSI_TRAFFIC WHERE id_dev = 'D0' AND id % 7 = 0"));
    exec(QStringLiteral("UPDATE PSI_TRAFFIC SET cnt = cnt + 100, dt = ? WHERE id_dev = 'D2' AND id % 11 = 0"),
         {at(210, 5)});
    EXPECT_GT(dirtyRows(), 0);
    expectSumsKept("traffic deleted and changed");
}

// The recorder adds a whole batch to the sums at once, with the row trigger off
// on its connection; rows written by others still go through the trigger.
TEST_F(TrafficSumsTest, RecordedBatchesAreSummedLikeSingleRows)
{
    setUpStocks();
    traffic(300);
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
    for (int round = 0; round < 3; ++round) {
        TrafficRecorder recorder(std::make_unique<SqliteTrafficStore>(dir.filePath(QStringLiteral("orvek.db"))),
                                 dir.filePath(TrafficRecorder::refusedFileName()));
        for (int i = 0; i < 2500; ++i) {
            TrafficRow row;
            row.id_dev = QStringLiteral("D%1").arg(random() % 7);   // D6 is on no rack
            // Few distinct times, so that many messages of a device share theirs
            // and the first and last of a batch go by the row order.
            row.receivedMs = start.addMSecs(qint64(random() % 300) * 60000 + qint64(random() % 2) * 500)
                                 .toMSecsSinceEpoch();
            row.cnt = int(random() % 40);
            row.valid = random() % 3 != 0;
            row.sats = int(random() % 12);
            row.gsm = int(random() % 40);
            // A power that is not a number is stored as NULL, which no maximum takes.
            row.power = i % 97 == 0 ? std::nan("") : 11.0 + double(random() % 30) / 10;
            row.event = random() % 4 == 0 ? 17 : 0;
            row.sign_type = QStringLiteral("57");
            recorder.add(std::move(row));
        }
        recorder.flush();
        ASSERT_EQ(recorder.storedRows(), 2500);
        traffic(100);
    }
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")).value(0).value(0).toInt(), 8100);
    expectSumsKept("recorded and written traffic");
}

TEST_F(TrafficSumsTest, ResultsFromSumsEqualResultsFromTheRows)
{
    setUpStocks();
    traffic(3000);
    // Low enough that some devices flood a run, so the event counts are compared too.
    exec(QStringLiteral("UPDATE PSI_Criteria SET value = 12 WHERE name = 'flood_event_count'"));
    // An open run whose device sent rows stamped after now, as with a clock set back.
    run(2, 4, at(100), QVariant());
    exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type) "
                        "VALUES ('D4', '2999-01-01 00:00:00.000', 1, 1, 8, 20, 12, 0, 0, '57')"));
    // An open run's test time runs to now in whole minutes: both readings must
    // fall within one minute, or they are taken again from the same sums.
    exec(QStringLiteral("CREATE TEMP TABLE dirty_before AS SELECT run, id_dev, dirty FROM PSI_TRAFFIC_SUMS"));
    QList<Rows> fromSums;
    QList<Rows> fromRows;
    for (int reading = 0; reading < 3; ++reading) {
        const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
        exec(QStringLiteral("UPDATE PSI_TRAFFIC_SUMS SET dirty = (SELECT d.dirty FROM dirty_before d "
                            "WHERE d.run = PSI_TRAFFIC_SUMS.run AND d.id_dev = PSI_TRAFFIC_SUMS.id_dev)"));
        fromSums = everyResult();
        exec(QStringLiteral("UPDATE PSI_TRAFFIC_SUMS SET dirty = 1"));
        fromRows = everyResult();
        if (QDateTime::currentSecsSinceEpoch() / 60 == minute)
            break;
    }
    ASSERT_EQ(fromSums.size(), fromRows.size());
    int rows = 0;
    for (qsizetype i = 0; i < fromSums.size(); ++i) {
        EXPECT_EQ(fromSums[i], fromRows[i]) << "function call " << i;
        rows += int(fromRows[i].size());
    }
    EXPECT_GT(rows, 50);
    QSqlQuery floods = TableFunctions::run(db, QStringLiteral("PSI_GetFlood_Devices"), 1);
    EXPECT_TRUE(floods.next());
}

TEST_F(TrafficSumsTest, DatabaseOfTheFirstVersionGetsItsSums)
{
    setUpStocks();
    traffic(800);
    const Rows before = query(QString::fromLatin1(KeptSums) + QStringLiteral(" ORDER BY 1, 2"));
    ASSERT_FALSE(before.isEmpty());
    // Back to the first version: no sums, no triggers.
    for (const QVariantList& row : query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")))
        exec(QStringLiteral("DROP TRIGGER ") + row[0].toString());
    exec(QStringLiteral("DROP TABLE PSI_TRAFFIC_SUMS"));
    exec(QStringLiteral("DROP TABLE PSI_TRAFFIC_EVENTS"));
    exec(QStringLiteral("PRAGMA user_version = 1"));
    QString error;
    ASSERT_TRUE(Schema::ensure(db, &error)) << error.toStdString();
    EXPECT_EQ(Schema::version(db), Schema::Version);
    EXPECT_EQ(query(QString::fromLatin1(KeptSums) + QStringLiteral(" ORDER BY 1, 2")), before);
    traffic(200);
    expectSumsKept("traffic after the upgrade");
}

TEST_F(TrafficSumsTest, DatabaseOfTheSecondVersionGetsItsEventCounts)
{
    setUpStocks();
    traffic(800);
    const QString events = QStringLiteral("SELECT run, id_dev, event, n FROM PSI_TRAFFIC_EVENTS ORDER BY 1, 2, 3");
    const Rows before = query(events);
    ASSERT_FALSE(before.isEmpty());
    // The second version: sums without event counts, traffic deletes always marking.
    exec(QStringLiteral("DROP TABLE PSI_TRAFFIC_EVENTS"));
    exec(QStringLiteral("DROP TABLE PSI_TRAFFIC_PRUNED"));
    // Its triggers knew nothing of event counts or pruned runs; the upgrade makes them anew.
    for (const QString& sql : TrafficSums::dropTriggers())
        exec(sql);
    exec(QStringLiteral("PRAGMA user_version = 2"));
    QString error;
    ASSERT_TRUE(Schema::ensure(db, &error)) << error.toStdString();
    EXPECT_EQ(Schema::version(db), Schema::Version);
    EXPECT_EQ(query(events), before);
    traffic(200);
    expectSumsKept("traffic after the upgrade");
}
