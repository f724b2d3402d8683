/*
 * Tests the traffic retention job against one stock, one device, a closed run that ended ten days
 * ago, and five traffic rows logged in that run's first minutes. Each test builds a
 * TrafficRetention on db with a retention in days and a predicate saying whether a phase runs. It
 * collects the removed counts from the pruned signal and compares them with the row count of
 * PSI_TRAFFIC. Results arrive through that signal, so every check waits with waitUntil instead of
 * reading right after checkNow.
 */
#include "common/testsupport.h"
#include "databasefile.h"
#include "storage/sql/sqltime.h"
#include "storage/trafficretention.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

using testsupport::waitUntil;

namespace {

// A stock whose one run ended ten days ago, with its traffic.
class TrafficRetentionTest : public DatabaseFileTest
{
protected:
    void SetUp() override
    {
        DatabaseFileTest::SetUp();
        // Ten days back is older than the seven-day retention but younger than thirty days, and
        // the tests rely on both.
        const QDateTime start = QDateTime::currentDateTime().addDays(-10);
        exec(QStringLiteral("INSERT INTO PSI_stock(id, model, dt, rows, cols) VALUES (1, 1, '', 1, 1)"));
        exec(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (1, 'A', 1, 1)"));
        // The run lasts one hour and is closed, so it keeps none of the traffic from being pruned.
        exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (1, 1, '%1', '%2')")
                 .arg(SqlTime::toText(start), SqlTime::toText(start.addSecs(3600))));
        // The rows fall at start plus 0 to 4 minutes with cnt 0 to 4, all inside the closed run.
        for (int i = 0; i < 5; ++i)
            exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, event) VALUES ('A', '%1', %2, 1, 0)")
                     .arg(SqlTime::toText(start.addSecs(60 * i)))
                     .arg(i));
    }

    void exec(const QString& sql)
    {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << query.lastError().text().toStdString();
    }

    int traffic()
    {
        QSqlQuery query(db);
        // Returns -1 when the count query fails, which never equals an expected count.
        return query.exec(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")) && query.next() ? query.value(0).toInt()
                                                                                                : -1;
    }
};

} // namespace

TEST_F(TrafficRetentionTest, PrunesOnceADayWhenNoPhaseRuns)
{
    bool phaseRuns = true;
    TrafficRetention retention(db, 7, [&] { return phaseRuns; });
    QList<qint64> pruned;
    QObject::connect(&retention, &TrafficRetention::pruned, [&](qint64 removed, qint64) { pruned << removed; });
    retention.checkNow();
    // While the predicate reports a running phase, no pruning is signalled within the short wait
    // and all five rows stay.
    EXPECT_FALSE(waitUntil([&] { return !pruned.isEmpty(); }, 300));
    EXPECT_EQ(traffic(), 5);

    phaseRuns = false;
    retention.checkNow();
    ASSERT_TRUE(waitUntil([&] { return !pruned.isEmpty(); }));
    EXPECT_EQ(pruned, QList<qint64>{5});
    EXPECT_EQ(traffic(), 0);
    retention.checkNow();   // done for today
    EXPECT_FALSE(waitUntil([&] { return pruned.size() > 1; }, 300));
}

TEST_F(TrafficRetentionTest, KeepsRecentTrafficAndTheRowsOfAnOpenRun)
{
    QList<qint64> pruned;
    TrafficRetention keepAMonth(db, 30, [] { return false; });
    QObject::connect(&keepAMonth, &TrafficRetention::pruned, [&](qint64 removed, qint64) { pruned << removed; });
    keepAMonth.checkNow();
    ASSERT_TRUE(waitUntil([&] { return !pruned.isEmpty(); }));
    // The signal also fires with 0 removed when nothing is old enough, and the wait depends on
    // that.
    EXPECT_EQ(pruned, QList<qint64>{0});
    EXPECT_EQ(traffic(), 5);

    // A run of the stock left open since before the traffic.
    exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (1, 2, '%1', NULL)")
             .arg(SqlTime::toText(QDateTime::currentDateTime().addDays(-11))));
    TrafficRetention keepAWeek(db, 7, [] { return false; });
    QObject::connect(&keepAWeek, &TrafficRetention::pruned, [&](qint64 removed, qint64) { pruned << removed; });
    keepAWeek.checkNow();
    // The first entry came from keepAMonth, so a second entry is the week-long job's result.
    // Without the open run it would have removed all five rows, as in the first test.
    ASSERT_TRUE(waitUntil([&] { return pruned.size() == 2; }));
    EXPECT_EQ(pruned.last(), 0);
    EXPECT_EQ(traffic(), 5);
}
