/*
 * Tests the data the overview is built from, straight against the database and without the HTTP
 * service. It covers the rack snapshot of running phases, the reader that keeps positions between
 * reads, the stocks finished on a day, and the yield and failure-cause statistics. The statistics
 * are cross-checked against the existing reports' queries. The fixture tests write the sample rows
 * first; the last test checks the cause and verdict rules alone, without a database.
 */
#include "overviewfixture.h"

#include "periodstats.h"
#include "racksnapshot.h"
#include "reports/reportdata.h"
#include "storage/modelyield.h"
#include "storage/tablefunctions.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <numeric>


using OverviewDataTest = OverviewTest;

TEST_F(OverviewDataTest, RacksInAPhaseShowEveryPositionWithItsCountInTheRun)
{
    sendSampleRows();
    // 120 is the silence limit in seconds, measured back from the given time. With the rows just
    // written, no device is quiet yet.
    const RackSnapshot::View view = RackSnapshot::read(dm->DB, 120, QDateTime::currentDateTime());
    ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
    ASSERT_EQ(view.racks.size(), 2);
    const RackSnapshot::Rack& a = view.racks[0];
    EXPECT_EQ(a.stock, stockA);
    EXPECT_EQ(a.model, QStringLiteral("Альфа"));
    EXPECT_EQ(a.phase, 1);
    // Stock A is 2 rows by 3 columns, so it has six cells. Five devices are placed, four are heard
    // (not A-SILENT), and none is silent yet.
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(a.cols, 3);
    EXPECT_EQ(a.placed, 5);
    EXPECT_EQ(a.heard, 4);
    EXPECT_EQ(a.silent, 0);
    // Cells are in row-major order. Index 5 is row 2, column 3, the one position the fixture
    // leaves free.
    EXPECT_TRUE(a.cells[5].id.isEmpty());
    EXPECT_EQ(view.racks[1].model, QStringLiteral("Бета"));
    for (const RackSnapshot::Rack& rack : view.racks) {
        for (const RackSnapshot::Cell& cell : rack.cells) {
            if (!cell.id.isEmpty()) {
                // Every placed cell's count must equal a direct count of its traffic since its
                // phase started.
                EXPECT_EQ(cell.count, countInRun(cell.id)) << cell.id.toStdString();
            }
        }
    }
}

TEST_F(OverviewDataTest, APositionQuietLongerThanTheLimitIsSilent)
{
    sendSampleRows();
    // 121 seconds later is one past the 120-second limit, so every heard device has gone quiet.
    const QDateTime later = QDateTime::currentDateTime().addSecs(121);
    const RackSnapshot::View view = RackSnapshot::read(dm->DB, 120, later);
    ASSERT_EQ(view.racks.size(), 2);
    EXPECT_EQ(view.racks[0].silent, 4);   // heard ones only: A-SILENT was never heard
    // Index 2 is A-SILENT's cell.
    EXPECT_FALSE(view.racks[0].cells[2].silent);
    // With a limit of 0, the test expects no device to be silent, however long it has been quiet.
    EXPECT_EQ(RackSnapshot::read(dm->DB, 0, later).racks[0].silent, 0);
}

// The service's reader keeps the positions between reads: a device placed
// while the phase runs shows once heard, and the next phase starts from zero.
TEST_F(OverviewDataTest, AReaderKeepingThePositionsFollowsNewPlacesAndPhases)
{
    sendSampleRows();
    // Unlike the static read, the reader is one object whose positions carry over from call to
    // call.
    RackSnapshot::Reader reader;
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_EQ(reader.read(dm->DB, 120, now).racks.size(), 2);

    // A-NEW takes the free cell at index 5 after the reader's first read, so the reader must pick
    // up a new position.
    ASSERT_NO_THROW(dm->AddDevice(stockA, QStringLiteral("A-NEW"), 2, 3));
    send(QStringLiteral("A-NEW"), 7);
    send(QStringLiteral("A-GOOD"), 2);
    // At the same moment nothing is silent. A-GOOD now has 10 + 2 = 12 messages, and placed and
    // heard each grow by one, to 6 and 5.
    RackSnapshot::View view = reader.read(dm->DB, 120, now);
    ASSERT_EQ(view.racks.size(), 2);
    EXPECT_EQ(view.racks[0].cells[5].id, QStringLiteral("A-NEW"));
    EXPECT_EQ(view.racks[0].cells[5].count, 7);
    EXPECT_EQ(view.racks[0].cells[0].count, 12);
    EXPECT_EQ(view.racks[0].placed, 6);
    EXPECT_EQ(view.racks[0].heard, 5);

    // Phase 1 ends and phase 2 starts for stock A, so the counts restart: A-GOOD shows only its 3
    // new messages and is the only device heard.
    dm->FinishPSITest(stockA, 1);
    dm->AddPSITest(2, stockA);
    send(QStringLiteral("A-GOOD"), 3);
    view = reader.read(dm->DB, 120, QDateTime::currentDateTime());
    ASSERT_EQ(view.racks.size(), 2);
    EXPECT_EQ(view.racks[0].phase, 2);
    EXPECT_EQ(view.racks[0].cells[0].count, 3);
    EXPECT_EQ(view.racks[0].heard, 1);
    // Stock B's phase is untouched, so its counts still follow the database.
    EXPECT_EQ(view.racks[1].cells[3].count, countInRun(QStringLiteral("B-4")));
}

TEST_F(OverviewDataTest, AFinishedPhaseLeavesTheRacksForTheStocksFinishedToday)
{
    sendSampleRows();
    // Once both phases are finished, no rack is in a running phase.
    finishPhases();
    EXPECT_TRUE(RackSnapshot::read(dm->DB, 120, QDateTime::currentDateTime()).racks.isEmpty());
    QString error;
    const QList<PeriodStats::FinishedStock> finished = PeriodStats::finishedOn(dm->DB, QDate::currentDate(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Stock A has A-GOOD good and its other four devices bad; stock B has all four devices good.
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].stock, stockA);
    EXPECT_EQ(finished[0].good, 1);
    EXPECT_EQ(finished[0].bad, 4);
    EXPECT_EQ(finished[1].good, 4);
    EXPECT_EQ(finished[1].bad, 0);
    // Nothing was finished yesterday, so that day gives an empty list.
    EXPECT_TRUE(PeriodStats::finishedOn(dm->DB, QDate::currentDate().addDays(-1), &error).isEmpty());
}

// The yield is the statistics page's; the failure causes add up to the failed
// statuses of the rack-grid report, flooding to its "Tr".
TEST_F(OverviewDataTest, YieldAndFailureCausesEqualTheReportsFigures)
{
    sendSampleRows();
    finishPhases();
    const QDate today = QDate::currentDate();
    QString error;
    // The yield rows must match the statistics page's query row for row, in the same order and
    // number.
    const QList<PeriodStats::YieldRow> yields = PeriodStats::yield(dm->DB, today, today, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QSqlQuery page = ModelYield::run(dm->DB, today, today);
    for (const PeriodStats::YieldRow& row : yields) {
        ASSERT_TRUE(page.next());
        EXPECT_EQ(row.model, page.value(QStringLiteral("model")).toString());
        EXPECT_EQ(row.first, page.value(QStringLiteral("first_d")).toLongLong());
        EXPECT_EQ(row.firstGood, page.value(QStringLiteral("first_good")).toLongLong());
        EXPECT_DOUBLE_EQ(row.yield, page.value(QStringLiteral("yield")).toDouble());
    }
    EXPECT_FALSE(page.next());
    ASSERT_EQ(yields.size(), 2);
    EXPECT_DOUBLE_EQ(yields[0].yield, 20.0);
    EXPECT_DOUBLE_EQ(yields[1].yield, 100.0);

    const auto causes = PeriodStats::failureCauses(dm->DB, today, today, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    using FailureCauses::Cause;
    const PeriodStats::CauseCounts alpha = causes.value(QStringLiteral("Альфа"));
    // Four causes occur once each and the fifth not at all, matching stock A's four failing
    // devices; stock B has none.
    const PeriodStats::CauseCounts expected = {1, 1, 1, 1, 0};
    EXPECT_EQ(alpha, expected);
    EXPECT_EQ(causes.value(QStringLiteral("Бета")), PeriodStats::CauseCounts{});

    // For each stock, every "No" or "Tr" status in the four result columns of the rack-grid report
    // must be counted once among the causes, and the "Tr" statuses exactly as flooding.
    for (const auto& [stock, model] : {std::pair(stockA, QStringLiteral("Альфа")), std::pair(stockB, QStringLiteral("Бета"))}) {
        QSqlQuery grid = TableFunctions::run(dm->DB, QStringLiteral("PSI_DeviceReport"), stock);
        qint64 failed = 0, flooded = 0;
        while (grid.next()) {
            for (const char* column : {"resultNU", "resultLO", "resultHI", "resultKP"}) {
                const QString status = ResultStatus(grid.value(QString::fromLatin1(column)).toInt());
                // Each comparison adds as 0 or 1.
                failed += status == QLatin1String("No") || status == QLatin1String("Tr");
                flooded += status == QLatin1String("Tr");
            }
        }
        const PeriodStats::CauseCounts counts = causes.value(model);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), qint64(0)), failed) << model.toStdString();
        EXPECT_EQ(counts[int(Cause::Flood)], flooded);
    }
}

// With the default criteria, results 1 and -1 give Count and 2 gives Flood, whatever the other
// figures. With result 0 the other figures decide. The pair 79.9 and 80 marks the edge between
// LowValid and OtherFailure.
TEST(FailureCausesTest, AFailedResultGetsTheFirstCauseItsFiguresShow)
{
    using FailureCauses::Cause;
    const FailureCauses::Criteria criteria;
    const struct
    {
        FailureCauses::Figures figures;
        Cause cause;
    } cases[] = {
        {{1, 10, 10, 100}, Cause::Count},
        {{-1, 0, 0, 0}, Cause::Count},
        {{2, 0, 0, 0}, Cause::Flood},
        {{0, 0, 0, 0}, Cause::NoMessages},
        {{0, 10, 12, 50}, Cause::LowDelivery},
        {{0, 9, 10, 79.9}, Cause::LowValid},
        {{0, 9, 10, 80}, Cause::OtherFailure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureCauses::causeOf(c.figures, criteria), c.cause) << c.figures.result << ' ' << c.figures.received;
    // In these cases, one result of 1 with the rest -1 is Good, a 2 makes it Bad, and all -1 is
    // Untested.
    EXPECT_EQ(FailureCauses::verdictOf({1, -1, -1, -1}), FailureCauses::Verdict::Good);
    EXPECT_EQ(FailureCauses::verdictOf({1, 2, -1, -1}), FailureCauses::Verdict::Bad);
    EXPECT_EQ(FailureCauses::verdictOf({-1, -1, -1, -1}), FailureCauses::Verdict::Untested);
}
