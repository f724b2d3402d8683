/*
 * Checks that pruning traffic leaves every table-function result unchanged. The fixture fills
 * stocks, device places, test runs and traffic through its helpers, captures every row of every
 * table function with everything(), prunes with tomorrow as the cutoff, and compares. One test
 * closes every run and includes a corrected row whose run needs a recount. The other keeps a run
 * open, and that run's rows must stay until it is closed.
 */
#include "databasefile.h"
#include "storage/sql/sqltime.h"
#include "storage/tablefunctions.h"
#include "storage/trafficprune.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Stocks with floods, events, several phases and a corrected (marked) run;
// every table function is read before and after pruning.
class TrafficPruneTest : public DatabaseFileTest
{
protected:
    // Returns the first column of the first row, or lastInsertId for a statement without result
    // rows, or an invalid QVariant when the query failed.
    QVariant exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query = execute(sql, values);
        if (!query.isActive())
            return {};
        return query.next() ? query.value(0) : query.lastInsertId();
    }

    int stock()
    {
        // The INSERT yields no row, so exec returns the new stock's id from lastInsertId; every
        // stock is 5 by 5 of model 1 at t0.
        return exec(QStringLiteral("INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (1, ?, 5, 5)"),
                    {SqlTime::toText(t0)}).toInt();
    }

    void run(int stock, int type, int from, int to)
    {
        // A negative `to` leaves the run open, which the open-phase test relies on.
        exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (?, ?, ?, ?)"),
             {stock, type, at(from), to < 0 ? QVariant(QString()) : QVariant(at(to))});
    }

    // `count` messages of a device every `step` seconds from minute `from`, the
    // i-th with event code event(i).
    void traffic(const QString& id, int from, int count, int step, const std::function<int(int)>& event)
    {
        db.transaction();
        // cnt starts at 1, rows with i = 0, 7, 14, … are invalid, and power cycles through 12, 13
        // and 14; traffic("A", 60, 200, 15, …) places rows every 15 s from minute 60 up to minute
        // 109 plus 45 s.
        for (int i = 0; i < count; ++i)
            exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, "
                                "sign_type) VALUES (?, ?, ?, ?, 8, 20, ?, 0, ?, '57')"),
                 {id, SqlTime::toText(t0.addSecs(from * 60 + i * step)), i + 1, i % 7 ? 1 : 0, 12.0 + i % 3,
                  event(i)});
        db.commit();
    }

    QString at(int minute) const { return SqlTime::toText(t0.addSecs(minute * 60)); }

    // Every row of every table function for every argument the fixture knows.
    QStringList everything()
    {
        QStringList out;
        for (const QString& name : TableFunctions::names()) {
            // Functions without an argument run once with a null value.
            QVariantList args{QVariant()};
            switch (TableFunctions::argument(name)) {
            case TableFunctions::Argument::Stock: args = {1, 2, 3}; break;
            case TableFunctions::Argument::FactoryNumber: args = {QStringLiteral("ZN-A"), QStringLiteral("ZN-C")}; break;
            case TableFunctions::Argument::DeviceId: args = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}; break;
            case TableFunctions::Argument::None: break;
            }
            for (const QVariant& arg : args) {
                QSqlQuery query = TableFunctions::run(db, name, arg);
                EXPECT_TRUE(query.isActive()) << name.toStdString() << query.lastError().text().toStdString();
                while (query.next()) {
                    // Each row is prefixed with the function name and argument, so a mismatch
                    // after pruning points at the call that changed.
                    QStringList row{name, arg.toString()};
                    for (int i = 0; i < query.record().count(); ++i)
                        row << query.value(i).toString();
                    out << row.join(QLatin1Char('|'));
                }
            }
        }
        return out;
    }

    TrafficPrune::Outcome prune(const QDate& before)
    {
        TrafficPrune::Outcome outcome;
        QString error;
        EXPECT_TRUE(TrafficPrune::prune(db, before, false, &outcome, &error)) << error.toStdString();
        return outcome;
    }

    const QDateTime t0 = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    const QDate tomorrow = QDate::currentDate().addDays(1);
};

} // namespace

TEST_F(TrafficPruneTest, EveryResultStaysAfterPruningAllTraffic)
{
    exec(QStringLiteral("INSERT INTO models(id, name) VALUES (1, 'T-7301')"));
    // Lowers the flood threshold to 20, so that flood results exist before pruning, as the check
    // below demands.
    exec(QStringLiteral("UPDATE PSI_Criteria SET value = 20 WHERE name = 'flood_event_count'"));
    const int s1 = stock();
    const int s2 = stock();
    const int s3 = stock();
    // Places A and B in stock 1, A again in stock 2 and C in stock 3; A and C also get factory
    // numbers.
    for (const auto& [s, id, row] : {std::tuple{s1, "A", 1}, {s1, "B", 2}, {s2, "A", 1}, {s3, "C", 1}})
        exec(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (?, ?, ?, 1)"),
             {s, QString::fromLatin1(id), row});
    exec(QStringLiteral("INSERT INTO PSI_ZNOMERA(id, zn) VALUES ('A', 'ZN-A'), ('C', 'ZN-C')"));
    run(s1, 1, 0, 60);
    run(s1, 2, 60, 120);
    run(s1, 3, 120, 180);
    run(s2, 1, 200, 300);
    run(s2, 4, 300, 400);
    run(s3, 1, 0, 90);
    traffic(QStringLiteral("A"), 0, 60, 60, [](int i) { return i % 10 == 0 ? 5 : 0; });
    traffic(QStringLiteral("A"), 60, 200, 15, [](int i) { return i % 2 ? 9 : 0; });      // floods in phase 2
    traffic(QStringLiteral("B"), 0, 180, 60, [](int i) { return i % 30 == 0 ? 4 : 0; });
    traffic(QStringLiteral("A"), 200, 200, 60, [](int i) { return i % 50 == 0 ? 2 : 0; });
    traffic(QStringLiteral("C"), 0, 90, 30, [](int i) { return i < 60 ? 7 : 0; });       // floods, then quiet
    // A corrected row marks its run for a recount; pruning recounts it first.
    exec(QStringLiteral("DELETE FROM PSI_TRAFFIC WHERE id_dev = 'B' AND dt = ?"), {at(5)});

    const QStringList before = everything();
    // Makes sure the fixture produced results, including at least two flood rows, so that equality
    // after pruning proves something.
    ASSERT_GT(before.size(), 20);
    ASSERT_TRUE(before.filter(QStringLiteral("PSI_GetFlood_Devices|")).size() >= 2);
    const TrafficPrune::Outcome outcome = prune(tomorrow);
    EXPECT_GT(outcome.removed, 0);
    EXPECT_EQ(outcome.kept, 0);
    EXPECT_TRUE(outcome.openRuns.isEmpty());
    // Only run 1 is recounted: B's row at minute 5, which the corrected delete removed, lies in
    // its window.
    EXPECT_EQ(outcome.recountedRuns, QList<int>{1});
    EXPECT_EQ(exec(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")).toInt(), 0);
    EXPECT_EQ(exec(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC_SUMS WHERE dirty = 1")).toInt(), 0);
    EXPECT_EQ(everything(), before);
    // Editing a rack place of a pruned stock cannot recount it: the kept figures stay.
    exec(QStringLiteral("UPDATE PSI_TEST_DEVICES SET ID_DEV = ID_DEV WHERE ID_DEV = 'B'"));
    exec(QStringLiteral("UPDATE PSI_TESTS SET dtend = dtend WHERE id = 1"));
    EXPECT_EQ(everything(), before);
}

TEST_F(TrafficPruneTest, OpenPhaseKeepsItsRowsAndItsResultsAfterClosing)
{
    exec(QStringLiteral("INSERT INTO models(id, name) VALUES (1, 'T-7301')"));
    const int closed = stock();
    const int open = stock();
    exec(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (?, 'A', 1, 1), (?, 'C', 1, 1)"),
         {closed, open});
    run(closed, 1, 0, 60);
    // The second stock's run has no end, so device C is in an open run.
    run(open, 2, 0, -1);
    traffic(QStringLiteral("A"), 0, 60, 60, [](int i) { return i % 10 == 0 ? 5 : 0; });
    traffic(QStringLiteral("C"), 0, 40, 60, [](int i) { return i % 4 == 0 ? 3 : 0; });

    const TrafficPrune::Outcome outcome = prune(tomorrow);
    // A's 60 rows lie only in closed run 1 and are removed; C's 40 are kept for open run 2.
    EXPECT_EQ(outcome.removed, 60);
    EXPECT_EQ(outcome.kept, 40);
    EXPECT_EQ(outcome.openRuns, QList<int>{2});
    EXPECT_EQ(exec(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC WHERE id_dev = 'C'")).toInt(), 40);

    // Once run 2 closes at minute 30, the next prune removes C's 40 rows.
    exec(QStringLiteral("UPDATE PSI_TESTS SET dtend = ? WHERE id = 2"), {at(30)});
    EXPECT_EQ(prune(tomorrow).removed, 40);
    QSqlQuery details = TableFunctions::run(db, QStringLiteral("PSI_Tests_Details"), open);
    ASSERT_TRUE(details.next());
    EXPECT_EQ(details.value(QStringLiteral("missages_count")).toInt(), 31);   // minutes 0..30 of the window
    EXPECT_EQ(details.value(QStringLiteral("test_time")).toInt(), 30);
    QSqlQuery events = TableFunctions::run(db, QStringLiteral("EventsByID"), QStringLiteral("C"));
    QStringList counts;
    while (events.next())
        counts << events.value(QStringLiteral("ev")).toString() + QLatin1Char(':') + events.value(QStringLiteral("cnt")).toString();
    // Within minutes 0 to 30, C sent 31 rows; the eight with i = 0, 4, …, 28 carry event 3 and the
    // other 23 carry 0. The counts cover only the window, not all 40 pruned rows.
    EXPECT_EQ(counts, (QStringList{QStringLiteral("0:23"), QStringLiteral("3:8")}));
}
