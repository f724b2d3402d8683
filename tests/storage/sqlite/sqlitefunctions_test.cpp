/*
 * Runs the embedded-database form of the report table functions against a real file. Small insert
 * helpers build models, stocks, devices at rack places, phase runs timed in minutes from a fixed
 * start t0, and per-device traffic messages. call() then runs a named function through
 * TableFunctions::run and copies the result into a Table of column names and row values. The tests
 * check each function's columns, the per-run figures, and pass/fail against PSI_Criteria. They
 * also cover window edges, open and repeated runs, flood detection, lookups of one device across
 * stocks and per-model totals. A last test checks that the query plans reach traffic only through
 * its index.
 */
#include "databasefile.h"
#include "storage/sqlite/sqliteschema.h"
#include "storage/sql/sqltime.h"
#include "storage/sqlite/sqlitefunctions.h"
#include "storage/tablefunctions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// One received message; the defaults make a healthy one.
struct Msg
{
    // Offset in seconds, added to the start time that traffic() is given.
    int second = 0;               // after the start of the series
    // An unset QVariant binds as NULL, which the "no counters" case relies on.
    QVariant cnt;                 // NULL unless set
    // 1 marks a valid message; the valid percent and the sats mean only use messages with valid
    // set.
    int valid = 1;
    int sats = 8;
    int gsm = 20;
    double power = 12.0;
    int event = 0;
};

// Holds a function's result as plain data. columns come from the query record, and each row lists
// its values in that same column order.
struct Table
{
    QStringList columns;
    QList<QVariantList> rows;

    QVariant at(int row, const QString& column) const
    {
        const int index = columns.indexOf(column);
        // An unknown column or a row past the end records a test failure instead of indexing out
        // of range. The invalid QVariant returned then reads as 0 through integer(). Column names
        // are matched case-sensitively.
        if (row >= rows.size() || index < 0) {
            ADD_FAILURE() << "no " << column.toStdString() << " in row " << row;
            return {};
        }
        return rows[row][index];
    }
    int integer(int row, const QString& column) const { return at(row, column).toInt(); }
};

// A stock with its devices, runs and traffic in a real embedded database file.
class TableFunctionsTest : public DatabaseFileTest
{
protected:
    // execute() comes from DatabaseFileTest. An inactive query yields an invalid QVariant, so a
    // failed insert gives 0 through toInt().
    QVariant exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query = execute(sql, values);
        return query.isActive() ? query.lastInsertId() : QVariant();
    }

    // Looks the model up first, so that stocks of the same model share one models row; it inserts
    // only when the name is missing.
    int model(const QString& name)
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id FROM models WHERE name = ?"));
        query.addBindValue(name);
        if (query.exec() && query.next())
            return query.value(0).toInt();
        return exec(QStringLiteral("INSERT INTO models(name) VALUES (?)"), {name}).toInt();
    }

    int stock(const QString& modelName = QStringLiteral("T-7301"))
    {
        // Each call inserts a new 5 by 5 stock dated t0 and returns its id.
        return exec(QStringLiteral("INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (?, ?, 5, 5)"),
                    {model(modelName), SqlTime::toText(t0)})
            .toInt();
    }

    void device(int stock, const QString& id, int row, int col)
    {
        exec(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (?, ?, ?, ?)"),
             {stock, id, row, col});
    }

    void zn(const QString& id, const QString& number)
    {
        // INSERT OR REPLACE lets a second number for the same device replace the first, which
        // OneDeviceAcrossStocks relies on.
        exec(QStringLiteral("INSERT OR REPLACE INTO PSI_ZNOMERA(id, zn) VALUES (?, ?)"), {id, number});
    }

    // A run of a phase type from minute `from` to minute `to` after t0; open without `to`.
    void run(int stock, int type, int from, std::optional<int> to)
    {
        // An open run binds a null of string type, so dtend is stored as NULL. Times are stored as
        // text through SqlTime, just like the traffic timestamps.
        exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (?, ?, ?, ?)"),
             {stock, type, SqlTime::toText(t0.addSecs(from * 60)),
              to ? QVariant(SqlTime::toText(t0.addSecs(*to * 60))) : QVariant(QMetaType(QMetaType::QString))});
    }

    void traffic(const QString& id, const QDateTime& start, const QList<Msg>& messages)
    {
        // Wraps each batch in one transaction, so that the couple of hundred rows the flood cases
        // insert are committed together.
        db.transaction();
        for (const Msg& m : messages)
            exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)"
                                " VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, '57')"),
                 {id, SqlTime::toText(start.addSecs(m.second)), m.cnt, m.valid, m.sats, m.gsm, m.power, m.event});
        db.commit();
    }

    // count messages one minute apart with rising counters from `first`, from minute `from`.
    static QList<Msg> series(int count, int first = 1, const std::function<void(int, Msg&)>& edit = {})
    {
        QList<Msg> list;
        for (int i = 0; i < count; ++i) {
            Msg m;
            // Messages come one minute apart with counters rising by one. For example, series(3,
            // 5) gives seconds 0, 60, 120 and counters 5, 6, 7. edit runs after these defaults, so
            // it may override any field, second included.
            m.second = 60 * i;
            m.cnt = first + i;
            if (edit)
                edit(i, m);
            list.append(m);
        }
        return list;
    }

    void criterion(const QString& name, double value)
    {
        exec(QStringLiteral("UPDATE PSI_Criteria SET value = ? WHERE name = ?"), {value, name});
    }

    Table call(const QString& name, const QVariant& arg = {})
    {
        // An inactive query reports the driver's text and returns an empty table. A later
        // row-count assertion then fails cleanly, with no out-of-range access.
        QSqlQuery query = TableFunctions::run(db, name, arg);
        Table table;
        if (!query.isActive()) {
            ADD_FAILURE() << name.toStdString() << ": " << query.lastError().text().toStdString();
            return table;
        }
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            table.columns << record.fieldName(i);
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < record.count(); ++i)
                row << query.value(i);
            table.rows << row;
        }
        return table;
    }

    // Every run and traffic stamp in the tests is an offset from this fixed local time, except in
    // OpenRunLastsUntilNow.
    const QDateTime t0 = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
};

} // namespace

// Each function is called with 1, whatever kind of argument it takes. Column names must match
// exactly, case included. names() must list the functions in the same order as these cases.
// SqliteFunctions::select gives the SQL text, which is empty for an unknown name, and running an
// unknown name yields an inactive query.
TEST_F(TableFunctionsTest, FunctionsYieldTheColumnsTheReportsRead)
{
    using TableFunctions::Argument;
    const struct
    {
        const char* name;
        Argument argument;
        QStringList columns;
    } cases[] = {
        {"PSI_DeviceReport", Argument::Stock,
         {"Row", "Col", "zn", "id_dev", "resultNU", "resultLO", "resultHI", "resultKP"}},
        {"PSI_Tests_Details", Argument::Stock,
         {"ZN", "id", "testid", "gsm_level", "sats", "missages_count", "all_mess", "test_time", "power_diff",
          "valid_percent"}},
        {"PSI_GetFlood_Devices", Argument::Stock, {"Zn", "ID", "test", "A_EVENT", "A_COUNT"}},
        {"TestsByZN", Argument::FactoryNumber, {"model", "dev_id", "dts", "stk", "rNU", "rLo", "rHi", "rKP"}},
        {"DetailsByZN", Argument::FactoryNumber,
         {"model", "dev_id", "stk", "tname", "gsm", "sats", "vmes", "allmes", "tt", "dif", "vp"}},
        {"EventsByZN", Argument::FactoryNumber, {"model", "id", "stk", "test", "ev", "cnt"}},
        {"TestsByID", Argument::DeviceId, {"model", "zn", "dts", "stk", "rNU", "rLo", "rHi", "rKP"}},
        {"DetailsByID", Argument::DeviceId,
         {"model", "zn", "stk", "tname", "gsm", "sats", "vmes", "allmes", "tt", "dif", "vp"}},
        {"EventsByID", Argument::DeviceId, {"model", "zn", "stk", "test", "ev", "cnt"}},
        {"GetTestsByModel", Argument::None, {"model", "all_d", "good", "bad"}},
    };
    QStringList listed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listed << QString::fromLatin1(c.name);
        EXPECT_EQ(call(QString::fromLatin1(c.name), 1).columns, c.columns);
        EXPECT_EQ(TableFunctions::argument(QString::fromLatin1(c.name)), c.argument);
    }
    EXPECT_EQ(TableFunctions::names(), listed);
    // Names resolve without case, as the server's do.
    EXPECT_EQ(SqliteFunctions::select(QStringLiteral("psi_devicereport")),
              SqliteFunctions::select(QStringLiteral("PSI_DeviceReport")));
    EXPECT_TRUE(SqliteFunctions::select(QStringLiteral("PSI_Nothing")).isEmpty());
    EXPECT_TRUE(TableFunctions::exists(QStringLiteral("eventsbyid")));
    EXPECT_FALSE(TableFunctions::exists(QStringLiteral("PSI_Nothing")));
    EXPECT_FALSE(TableFunctions::run(db, QStringLiteral("PSI_Nothing")).isActive());
}

// One device per case, each in a stock of its own with one closed hour-long run.
TEST_F(TableFunctionsTest, FiguresAndResultOfOneRun)
{
    // received and allMess are the delivered count and the count the counters imply. result is
    // resultNU, the only phase these runs exercise.
    const struct
    {
        const char* what;
        QList<Msg> messages;
        // Counters 1, 2, 4, 5 give 4 received out of 5 implied and fail. Counters 1..8, 10 (9 of
        // 10) pass while 1..7, 9 (8 of 9) fail, so the default delivery threshold lies between
        // those ratios. Counters 100..104 then 0, 1, 2 count both rising stretches, giving 8 of 8.
        int received, allMess;
        double validPercent;
        // gsm: 99 and 32 are left out, so (10 + 20 + 31) / 3 ≈ 20.3 gives 20, and 10 with 11 gives
        // 10.5, which rounds to 11. sats: the invalid message's 30 is dropped, so 6, 7, 6, 7
        // averages 6.5, which rounds to 7.
        int gsm, sats;
        // The power swing is max minus min: 13.25 − 11.0 = 2.25. Validity: 4 of 5 valid (80%)
        // passes, 3 of 4 (75%) fails.
        double powerDiff;
        int result;
    } cases[] = {
        {"no messages", {}, 0, 0, 0.0, 0, 0, 0.0, 0},
        {"every numbered message", series(10), 10, 10, 100.0, 20, 8, 0.0, 1},
        {"gaps in rising counters", series(4, 1, [](int i, Msg& m) { m.cnt = i < 2 ? i + 1 : i + 2; }), 4, 5,
         100.0, 20, 8, 0.0, 0},
        {"9 of 10 numbered", series(9, 1, [](int i, Msg& m) { m.cnt = i < 8 ? i + 1 : 10; }), 9, 10, 100.0, 20, 8,
         0.0, 1},
        {"8 of 9 numbered", series(8, 1, [](int i, Msg& m) { m.cnt = i < 7 ? i + 1 : 9; }), 8, 9, 100.0, 20, 8, 0.0,
         0},
        {"counter restarts", series(8, 100, [](int i, Msg& m) { m.cnt = i < 5 ? 100 + i : i - 5; }), 8, 8, 100.0, 20,
         8, 0.0, 1},
        {"counter restarts and climbs past its first value",
         series(6, 1, [](int i, Msg& m) { m.cnt = QList<int>{50, 51, 0, 1, 60, 61}[i]; }), 6, 6, 100.0, 20, 8, 0.0,
         1},
        {"no counters", series(4, 1, [](int, Msg& m) { m.cnt = QVariant(); }), 4, 4, 100.0, 20, 8, 0.0, 1},
        {"repeated counters", series(3, 5, [](int i, Msg& m) { m.cnt = i < 2 ? 5 : 6; }), 3, 3, 100.0, 20, 8, 0.0,
         1},
        {"4 of 5 valid", series(5, 1, [](int i, Msg& m) { m.valid = i == 0 ? 0 : 1; }), 5, 5, 80.0, 20, 8, 0.0, 1},
        {"3 of 4 valid", series(4, 1, [](int i, Msg& m) { m.valid = i == 0 ? 0 : 1; }), 4, 4, 75.0, 20, 8, 0.0, 0},
        {"gsm 99 and out of range ignored",
         series(5, 1, [](int i, Msg& m) { m.gsm = QList<int>{10, 99, 20, 31, 32}[i]; }), 5, 5, 100.0, 20, 8, 0.0,
         1},
        {"gsm mean rounds half up", series(2, 1, [](int i, Msg& m) { m.gsm = 10 + i; }), 2, 2, 100.0, 11, 8, 0.0, 1},
        {"gsm unknown throughout", series(2, 1, [](int, Msg& m) { m.gsm = 99; }), 2, 2, 100.0, 0, 8, 0.0, 1},
        {"sats of valid messages only",
         series(5, 1, [](int i, Msg& m) {
             m.valid = i == 4 ? 0 : 1;
             m.sats = QList<int>{6, 7, 6, 7, 30}[i];
         }),
         5, 5, 80.0, 20, 7, 0.0, 1},
        {"power swing", series(3, 1, [](int i, Msg& m) { m.power = QList<double>{12.5, 11.0, 13.25}[i]; }), 3, 3,
         100.0, 20, 8, 2.25, 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A zero-padded index makes each case's device id distinct, and each case also gets its
        // own stock.
        const QString id = QStringLiteral("86000000000%1").arg(++index, 4, 10, QLatin1Char('0'));
        const int s = stock();
        device(s, id, 1, 1);
        run(s, 1, 0, 60);
        // The run covers minutes 0 to 60. Traffic starts one minute in, so even ten messages a
        // minute apart stay inside the window.
        traffic(id, t0.addSecs(60), c.messages);

        const Table details = call(QStringLiteral("PSI_Tests_Details"), s);
        ASSERT_EQ(details.rows.size(), 1);
        EXPECT_EQ(details.at(0, "id").toString(), id);
        EXPECT_EQ(details.integer(0, "testid"), 1);
        EXPECT_EQ(details.integer(0, "missages_count"), c.received);
        EXPECT_EQ(details.integer(0, "all_mess"), c.allMess);
        EXPECT_DOUBLE_EQ(details.at(0, "valid_percent").toDouble(), c.validPercent);
        EXPECT_EQ(details.integer(0, "gsm_level"), c.gsm);
        EXPECT_EQ(details.integer(0, "sats"), c.sats);
        EXPECT_DOUBLE_EQ(details.at(0, "power_diff").toDouble(), c.powerDiff);
        EXPECT_EQ(details.integer(0, "test_time"), 60);

        const Table report = call(QStringLiteral("PSI_DeviceReport"), s);
        ASSERT_EQ(report.rows.size(), 1);
        EXPECT_EQ(report.integer(0, "resultNU"), c.result);
        // Only phase type 1 was run, so the other phases report -1.
        for (const char* never : {"resultLO", "resultHI", "resultKP"})
            EXPECT_EQ(report.integer(0, never), -1) << never;
    }
}

// Two messages with counters 1 and 3 give 2 of 3 delivered, and valid = i gives 1 of 2 valid. They
// fail under the defaults and pass once the thresholds are lowered to 66 and 50. They fail again
// when min_messages rises to 3, above the 2 received. Only the criteria table changes between
// calls, so each call reads it afresh.
TEST_F(TableFunctionsTest, ThresholdsComeFromTheCriteriaTable)
{
    const int s = stock();
    device(s, QStringLiteral("A"), 1, 1);
    run(s, 1, 0, 60);
    // 2 messages of 3 numbered, 1 of 2 valid.
    traffic(QStringLiteral("A"), t0, series(2, 1, [](int i, Msg& m) {
                m.cnt = i == 0 ? 1 : 3;
                m.valid = i;
            }));
    EXPECT_EQ(call(QStringLiteral("PSI_DeviceReport"), s).integer(0, "resultNU"), 0);
    criterion(QStringLiteral("min_delivery_percent"), 66);
    criterion(QStringLiteral("min_valid_percent"), 50);
    EXPECT_EQ(call(QStringLiteral("PSI_DeviceReport"), s).integer(0, "resultNU"), 1);
    criterion(QStringLiteral("min_messages"), 3);
    EXPECT_EQ(call(QStringLiteral("PSI_DeviceReport"), s).integer(0, "resultNU"), 0);
}

TEST_F(TableFunctionsTest, OnlyTrafficInsideTheWindowCounts)
{
    const int s = stock();
    device(s, QStringLiteral("A"), 1, 1);
    device(s, QStringLiteral("B"), 1, 2);
    // A type 2 run from minute 10 to 100 gives a window of 5400 s starting at t0 + 600 s.
    run(s, 2, 10, 100);
    const QDateTime start = t0.addSecs(600);
    const QDateTime end = t0.addSecs(6000);
    QList<Msg> edges;
    for (int second : {-1, 0, 1, 5399, 5400})   // the window is 5400 s long
        edges.append(Msg{second, second});
    traffic(QStringLiteral("A"), start, edges);
    traffic(QStringLiteral("A"), end.addMSecs(1), {Msg{0, 9999}});
    // Another device's traffic stays its own.
    traffic(QStringLiteral("B"), start, series(3));

    const Table details = call(QStringLiteral("PSI_Tests_Details"), s);
    ASSERT_EQ(details.rows.size(), 2);
    // Device A sits at column 1 and so comes first. Its test_time is the 90-minute run length.
    EXPECT_EQ(details.at(0, "id").toString(), QStringLiteral("A"));
    EXPECT_EQ(details.integer(0, "testid"), 2);
    EXPECT_EQ(details.integer(0, "missages_count"), 4);
    EXPECT_EQ(details.integer(0, "test_time"), 90);
    EXPECT_EQ(details.integer(1, "missages_count"), 3);
}

TEST_F(TableFunctionsTest, OpenRunLastsUntilNow)
{
    const QDateTime now = QDateTime::currentDateTime();
    const int s = stock();
    device(s, QStringLiteral("A"), 1, 1);
    exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (?, 3, ?, NULL)"),
         {s, SqlTime::toText(now.addSecs(-30 * 60))});
    traffic(QStringLiteral("A"), now.addSecs(-20 * 60), series(5));
    // Traffic stamped in the future lies outside the window.
    traffic(QStringLiteral("A"), now.addSecs(3600), series(5, 100));

    const Table details = call(QStringLiteral("PSI_Tests_Details"), s);
    ASSERT_EQ(details.rows.size(), 1);
    EXPECT_EQ(details.integer(0, "missages_count"), 5);
    EXPECT_GE(details.integer(0, "test_time"), 30);
    // The upper bound allows for the clock passing a minute while the test runs.
    EXPECT_LE(details.integer(0, "test_time"), 31);
    // This run is type 3, which feeds resultHI.
    EXPECT_EQ(call(QStringLiteral("PSI_DeviceReport"), s).integer(0, "resultHI"), 1);
}

TEST_F(TableFunctionsTest, LatestRunOfATypeWins)
{
    const int s = stock();
    device(s, QStringLiteral("A"), 1, 1);
    run(s, 1, 0, 60);
    // Only the later run of a type counts, so resultNU is 0 although the first run heard ten
    // messages. The details likewise show one row per phase type: type 1 with 0 messages, then
    // type 4.
    run(s, 1, 120, 180);   // repeated phase: nothing heard this time
    run(s, 4, 200, 260);
    traffic(QStringLiteral("A"), t0, series(10));
    traffic(QStringLiteral("A"), t0.addSecs(200 * 60), series(10));

    const Table report = call(QStringLiteral("PSI_DeviceReport"), s);
    EXPECT_EQ(report.integer(0, "resultNU"), 0);
    EXPECT_EQ(report.integer(0, "resultKP"), 1);
    const Table details = call(QStringLiteral("PSI_Tests_Details"), s);
    ASSERT_EQ(details.rows.size(), 2);
    EXPECT_EQ(details.integer(0, "testid"), 1);
    EXPECT_EQ(details.integer(0, "missages_count"), 0);
    EXPECT_EQ(details.integer(1, "testid"), 4);
}

TEST_F(TableFunctionsTest, RackPositionsInOrderWithEmptyPlaces)
{
    const int s = stock();
    device(s, QStringLiteral("B"), 2, 1);
    device(s, QStringLiteral("A"), 1, 2);
    // Places are occupied without an id. This empty-id place reports empty text and -1 everywhere.
    device(s, QString(), 1, 1);   // a place left free
    zn(QStringLiteral("A"), QStringLiteral("ZN-A"));
    run(s, 1, 0, 60);
    run(s, 3, 60, 120);
    traffic(QStringLiteral("A"), t0, series(10));

    const Table report = call(QStringLiteral("PSI_DeviceReport"), s);
    // Rows come back ordered by rack row, then column. B was never heard, so it fails both phases
    // that ran (types 1 and 3), and the phases that never ran (types 2 and 4) give -1. A device
    // without a factory number reads as empty text.
    ASSERT_EQ(report.rows.size(), 3);
    const struct
    {
        int row, col;
        const char* zn;
        const char* id;
        int nu, lo, hi, kp;
    } expected[] = {
        {1, 1, "", "", -1, -1, -1, -1},
        {1, 2, "ZN-A", "A", 1, -1, 0, -1},
        {2, 1, "", "B", 0, -1, 0, -1},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.integer(i, "Row"), expected[i].row);
        EXPECT_EQ(report.integer(i, "Col"), expected[i].col);
        EXPECT_EQ(report.at(i, "zn").toString(), QString::fromLatin1(expected[i].zn));
        EXPECT_EQ(report.at(i, "id_dev").toString(), QString::fromLatin1(expected[i].id));
        EXPECT_EQ(report.integer(i, "resultNU"), expected[i].nu);
        EXPECT_EQ(report.integer(i, "resultLO"), expected[i].lo);
        EXPECT_EQ(report.integer(i, "resultHI"), expected[i].hi);
        EXPECT_EQ(report.integer(i, "resultKP"), expected[i].kp);
    }
    // The free place has no figures.
    EXPECT_EQ(call(QStringLiteral("PSI_Tests_Details"), s).rows.size(), 4);
    // Another stock's number yields nothing.
    EXPECT_TRUE(call(QStringLiteral("PSI_DeviceReport"), s + 1).rows.isEmpty());
}

// The limit is flood_event_count (100) per started hour of the window.
TEST_F(TableFunctionsTest, FloodingEventCodes)
{
    const struct
    {
        const char* what;
        int minutes;
        QList<QPair<int, int>> events;   // code, count
        int result;
        // Flooding codes come back in ascending code order, so 3 comes before 9 although 9 was
        // sent first.
        QList<QPair<int, int>> flooding;
    } cases[] = {
        {"101 in one hour", 60, {{5, 101}}, 2, {{5, 101}}},
        {"100 in one hour", 60, {{5, 100}}, 1, {}},
        {"two codes of 60 each", 60, {{5, 60}, {7, 60}}, 1, {}},
        {"150 in a second started hour", 61, {{5, 150}}, 1, {}},
        {"201 in two started hours", 61, {{5, 201}, {7, 3}}, 2, {{5, 201}}},
        {"event 0 never floods", 60, {{0, 500}}, 1, {}},
        {"two codes over the limit", 60, {{9, 120}, {3, 130}, {4, 2}}, 2, {{3, 130}, {9, 120}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = QStringLiteral("F%1").arg(++index);
        const int s = stock();
        device(s, id, 1, 1);
        zn(id, QStringLiteral("ZN-") + id);
        run(s, 2, 0, c.minutes);
        QList<Msg> messages;
        int counter = 0;
        for (const auto& [code, count] : c.events) {
            for (int i = 0; i < count; ++i) {
                ++counter;
                // Messages one second apart with counters 1, 2, 3..., in the field order of Msg.
                // Every message is valid, and the event field carries the code.
                messages.append(Msg{counter, counter, 1, 8, 20, 12.0, code});
            }
        }
        traffic(id, t0, messages);

        EXPECT_EQ(call(QStringLiteral("PSI_DeviceReport"), s).integer(0, "resultLO"), c.result);
        const Table flood = call(QStringLiteral("PSI_GetFlood_Devices"), s);
        ASSERT_EQ(flood.rows.size(), c.flooding.size());
        for (int i = 0; i < flood.rows.size(); ++i) {
            EXPECT_EQ(flood.at(i, "Zn").toString(), QStringLiteral("ZN-") + id);
            EXPECT_EQ(flood.at(i, "ID").toString(), id);
            // The phase name for run type 2.
            EXPECT_EQ(flood.at(i, "test").toString(), QStringLiteral("Пониженная температура"));
            EXPECT_EQ(flood.integer(i, "A_EVENT"), c.flooding[i].first);
            EXPECT_EQ(flood.integer(i, "A_COUNT"), c.flooding[i].second);
        }
    }
    // Stock 1 is the first case's, whose 101 events no longer exceed the raised limit, so it stops
    // flooding and passes.
    criterion(QStringLiteral("flood_event_count"), 1000);
    EXPECT_TRUE(call(QStringLiteral("PSI_GetFlood_Devices"), 1).rows.isEmpty());
    EXPECT_EQ(call(QStringLiteral("PSI_DeviceReport"), 1).integer(0, "resultLO"), 1);
}

// The device-wide functions: a device tested in two stocks, found by its
// identifier or by its factory number.
TEST_F(TableFunctionsTest, OneDeviceAcrossStocks)
{
    const int first = stock(QStringLiteral("T-7301"));
    const int second = stock(QStringLiteral("T-9000"));
    device(first, QStringLiteral("A"), 1, 1);
    device(first, QStringLiteral("B"), 1, 2);
    device(second, QStringLiteral("A"), 2, 3);
    zn(QStringLiteral("A"), QStringLiteral("ZN-OLD"));
    // With the pair replaced, a lookup by the old number finds nothing, as checked at the end.
    zn(QStringLiteral("A"), QStringLiteral("ZN-1"));   // replaces the old pair
    run(first, 1, 0, 60);
    run(second, 1, 100, 160);
    run(second, 2, 200, 260);
    // In the first stock, device A's first three messages carry event 7, giving event rows (first,
    // 0, 7) and (first, 7, 3).
    traffic(QStringLiteral("A"), t0, series(10, 1, [](int i, Msg& m) { m.event = i < 3 ? 7 : 0; }));
    // valid = i % 2 gives 2 of 5 valid, the 40% checked below. That fails rNU in the second stock.
    // The type 2 run there hears nothing, so rLo is 0 and its vmes is "0".
    traffic(QStringLiteral("A"), t0.addSecs(100 * 60), series(5, 1, [](int i, Msg& m) { m.valid = i % 2; }));
    traffic(QStringLiteral("B"), t0, series(10));

    const QString s1 = QString::number(first);
    const QString s2 = QString::number(second);
    for (const auto& [by, key, counterpart, counterpartValue] :
         {std::tuple{"ZN", "ZN-1", "dev_id", "A"}, std::tuple{"ID", "A", "zn", "ZN-1"}}) {
        SCOPED_TRACE(by);
        const Table tests = call(QStringLiteral("TestsBy") + by, QString::fromLatin1(key));
        ASSERT_EQ(tests.rows.size(), 2);
        EXPECT_EQ(tests.at(0, "model").toString(), QStringLiteral("T-7301"));
        EXPECT_EQ(tests.at(1, "model").toString(), QStringLiteral("T-9000"));
        EXPECT_EQ(tests.at(1, counterpart).toString(), QString::fromLatin1(counterpartValue));
        EXPECT_EQ(tests.at(0, "stk").toString(), s1);
        EXPECT_EQ(tests.at(1, "stk").toString(), s2);
        EXPECT_EQ(SqlTime::fromText(tests.at(0, "dts")), t0);
        EXPECT_EQ((QList<int>{tests.integer(0, "rNU"), tests.integer(0, "rLo"), tests.integer(0, "rHi"),
                              tests.integer(0, "rKP")}),
                  (QList<int>{1, -1, -1, -1}));
        EXPECT_EQ((QList<int>{tests.integer(1, "rNU"), tests.integer(1, "rLo"), tests.integer(1, "rHi"),
                              tests.integer(1, "rKP")}),
                  (QList<int>{0, 0, -1, -1}));

        const Table details = call(QStringLiteral("DetailsBy") + by, QString::fromLatin1(key));
        ASSERT_EQ(details.rows.size(), 3);
        EXPECT_EQ(details.at(0, "stk").toString(), s1);
        EXPECT_EQ(details.at(0, "tname").toString(), QStringLiteral("Нормальные условия"));
        // These figures compare as text: "10" messages, a "60"-minute run.
        EXPECT_EQ(details.at(0, "vmes").toString(), QStringLiteral("10"));
        EXPECT_EQ(details.at(0, "allmes").toString(), QStringLiteral("10"));
        EXPECT_EQ(details.at(0, "tt").toString(), QStringLiteral("60"));
        EXPECT_EQ(details.at(0, "gsm").toString(), QStringLiteral("20"));
        EXPECT_EQ(details.at(0, "sats").toString(), QStringLiteral("8"));
        EXPECT_EQ(details.at(1, "stk").toString(), s2);
        EXPECT_EQ(details.at(1, "vmes").toString(), QStringLiteral("5"));
        EXPECT_DOUBLE_EQ(details.at(1, "vp").toDouble(), 40.0);
        EXPECT_EQ(details.at(2, "tname").toString(), QStringLiteral("Пониженная температура"));
        EXPECT_EQ(details.at(2, "vmes").toString(), QStringLiteral("0"));

        const Table events = call(QStringLiteral("EventsBy") + by, QString::fromLatin1(key));
        ASSERT_EQ(events.rows.size(), 3);
        const QList<std::tuple<int, int, int>> expected = {{first, 0, 7}, {first, 7, 3}, {second, 0, 5}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(events.integer(i, "stk"), std::get<0>(expected[i]));
            EXPECT_EQ(events.integer(i, "ev"), std::get<1>(expected[i]));
            EXPECT_EQ(events.integer(i, "cnt"), std::get<2>(expected[i]));
            EXPECT_EQ(events.at(i, "test").toString(), QStringLiteral("Нормальные условия"));
        }
        EXPECT_EQ(events.at(0, QString::fromLatin1(by) == QLatin1String("ZN") ? "id" : "zn").toString(),
                  QString::fromLatin1(counterpartValue));
    }
    EXPECT_TRUE(call(QStringLiteral("TestsByZN"), QStringLiteral("ZN-OLD")).rows.isEmpty());
    // The factory number is matched case-sensitively, so "zn-1" does not find "ZN-1".
    EXPECT_TRUE(call(QStringLiteral("TestsByZN"), QStringLiteral("zn-1")).rows.isEmpty());
    EXPECT_TRUE(call(QStringLiteral("DetailsByID"), QStringLiteral("nobody")).rows.isEmpty());
    // Without a factory number the counterpart is NULL, read as empty.
    EXPECT_TRUE(call(QStringLiteral("TestsByID"), QStringLiteral("B")).at(0, "zn").isNull());
}

TEST_F(TableFunctionsTest, GoodAndBadDevicesByModel)
{
    const int a = stock(QStringLiteral("A-1"));
    const int b = stock(QStringLiteral("B-2"));
    // The third stock never gets a run, so its device is left out of the totals and C-3 has no
    // row.
    const int untested = stock(QStringLiteral("C-3"));
    const struct
    {
        int stock;
        const char* id;
        bool heardInNormal;
        bool heardInHigh;
        bool floods;
    } devices[] = {
        {a, "good", true, true, false},
        {a, "failed high", true, false, false},
        {a, "flooding", true, true, true},
        {b, "good", true, true, false},
        {untested, "never run", false, false, false},
    };
    run(a, 1, 0, 60);
    run(a, 3, 60, 120);
    run(b, 1, 0, 60);   // only one phase run: 1 and three -1 is good
    int col = 0;
    for (const auto& d : devices) {
        // The stock number prefix keeps the two "good" devices distinct.
        const QString id = QString::number(d.stock) + QLatin1Char('-') + QLatin1String(d.id);
        device(d.stock, id, 1, ++col);
        if (d.heardInNormal)
            traffic(id, t0, series(10, 1, [&](int, Msg& m) { m.event = d.floods ? 3 : 0; }));
        if (d.floods)
            traffic(id, t0.addSecs(30), series(101, 100, [](int i, Msg& m) {
                        m.second = 10 * i;
                        m.event = 3;
                    }));
        if (d.heardInHigh)
            traffic(id, t0.addSecs(3660), series(10));
    }
    const Table models = call(QStringLiteral("GetTestsByModel"));
    ASSERT_EQ(models.rows.size(), 2);
    EXPECT_EQ(models.at(0, "model").toString(), QStringLiteral("A-1"));
    EXPECT_EQ((QList<int>{models.integer(0, "all_d"), models.integer(0, "good"), models.integer(0, "bad")}),
              (QList<int>{3, 1, 2}));
    EXPECT_EQ(models.at(1, "model").toString(), QStringLiteral("B-2"));
    EXPECT_EQ((QList<int>{models.integer(1, "all_d"), models.integer(1, "good"), models.integer(1, "bad")}),
              (QList<int>{1, 1, 0}));
}

// The traffic is only ever read along the (id_dev, dt) index.
// Traffic rows are walked along their index, and the kept sums are looked up
// by run and device, never scanned.
TEST_F(TableFunctionsTest, TrafficIsReadThroughItsIndex)
{
    for (const QString& name : TableFunctions::names()) {
        SCOPED_TRACE(name.toStdString());
        QSqlQuery query(db);
        // EXPLAIN QUERY PLAN reports how SQLite would reach each table, without running the query.
        // The fourth column of each plan row is the detail text.
        ASSERT_TRUE(query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + SqliteFunctions::select(name)));
        if (TableFunctions::argument(name) != TableFunctions::Argument::None)
            query.bindValue(QStringLiteral(":arg"), 1);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        int searches = 0;
        int sumLookups = 0;
        // Matches plan lines for the traffic table, either by name or by the aliases p and q.
        // Every such line must search the device/time index with device equality and a time range.
        const QRegularExpression traffic(QStringLiteral("^(SCAN|SEARCH) (p|q|PSI_TRAFFIC)\\b"));
        const QRegularExpression sums(QStringLiteral("^(SCAN|SEARCH) (ts|PSI_TRAFFIC_SUMS)\\b"));
        const QRegularExpression events(QStringLiteral("^(SCAN|SEARCH) (k|PSI_TRAFFIC_EVENTS)\\b"));
        while (query.next()) {
            const QString detail = query.value(3).toString();
            if (events.match(detail).hasMatch()) {
                EXPECT_TRUE(detail.contains(QLatin1String("USING PRIMARY KEY (run=? AND id_dev=?)")))
                    << detail.toStdString();
            }
            if (sums.match(detail).hasMatch()) {
                EXPECT_TRUE(detail.contains(QLatin1String("USING PRIMARY KEY (run=? AND id_dev=?)")))
                    << detail.toStdString();
                ++sumLookups;
            }
            if (!traffic.match(detail).hasMatch())
                continue;
            EXPECT_TRUE(detail.contains(QLatin1String("USING INDEX PSI_TRAFFIC_dev_dt (id_dev=? AND dt>? AND dt<?)")))
                << detail.toStdString();
            ++searches;
        }
        EXPECT_GT(searches, 0);
        // Each function must search traffic at least once and look up the kept sums exactly once,
        // by primary key on run and device. The event rows must also use that primary key.
        EXPECT_EQ(sumLookups, 1);
    }
}
