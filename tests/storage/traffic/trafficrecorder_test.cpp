/*
 * Exercises TrafficRecorder over a SqliteTrafficStore on the fixture's fresh embedded file. It
 * checks that every queued row and each device reach PSI_TRAFFIC and OBJECTS, and that rows still
 * queued at destruction are stored. It also checks that a missing table is counted and reported
 * once, and that full batches are not split while rows keep arriving. Results are read back
 * through the StorageTest helpers on the module's own connection.
 */
#include "storage/sqlite/sqlitetrafficstore.h"
#include "storage/traffic/trafficrecorder.h"

#include "storagefixture.h"
#include "trafficrows.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <future>


namespace {

TrafficRow row(const QString& id, int cnt)
{
    // Each row's time is 10:20:30.456 on that day plus cnt milliseconds, so cnt 4 reads back as
    // 10:20:30.460.
    return trafficRow(id, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 456)).toMSecsSinceEpoch() + cnt, cnt);
}

class TrafficRecorderTest : public StorageTest
{
protected:
    std::unique_ptr<TrafficRecorder> recorderOf(const QString& file)
    {
        return std::make_unique<TrafficRecorder>(std::make_unique<SqliteTrafficStore>(file),
                                                 dir.filePath(TrafficRecorder::refusedFileName()));
    }
};

TEST_F(TrafficRecorderTest, FlushStoresEveryRowAndEachDeviceOnce)
{
    auto recorder = recorderOf(dm->embeddedFilePath());
    const QString ids[] = {QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3")};
    // Device ids cycle A1, B2, C3 by i % 3, so cnt 4 belongs to B2. The devices get 4001, 4000 and
    // 4000 rows but one OBJECTS entry each.
    for (int i = 0; i < 12001; ++i)
        recorder->add(row(ids[i % 3], i));
    recorder->flush();
    EXPECT_EQ(recorder->storedRows(), 12001);
    EXPECT_EQ(count(QStringLiteral("PSI_TRAFFIC")), 12001);
    EXPECT_EQ(count(QStringLiteral("OBJECTS")), 3);
    EXPECT_EQ(count(QStringLiteral("OBJECTS"), QStringLiteral("ID2 = 'B2'")), 1);
    // The IMEI of a device learned from traffic is its identifier.
    EXPECT_EQ(count(QStringLiteral("OBJECTS"), QStringLiteral("ID = ID2")), 3);

    QSqlQuery q(dm->DB);
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type FROM PSI_TRAFFIC WHERE cnt = 4")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("B2"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("2024-03-05 10:20:30.460"));
    EXPECT_EQ(q.value(2).toInt(), 4);
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_EQ(q.value(4).toInt(), 7);
    EXPECT_EQ(q.value(5).toInt(), 18);
    EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 12.25);
    EXPECT_DOUBLE_EQ(q.value(7).toDouble(), 0.5);
    EXPECT_EQ(q.value(8).toInt(), 4);
    EXPECT_EQ(q.value(9).toString(), QStringLiteral("57"));
    // Ends the read on the file before another recorder writes to it.
    q.finish();

    // Known devices already in OBJECTS from an earlier run are kept as they are.
    auto again = recorderOf(dm->embeddedFilePath());
    // A1 is already in OBJECTS and D4 is new, so the count goes from 3 to 4 only.
    again->add(row(QStringLiteral("A1"), 1));
    again->add(row(QStringLiteral("D4"), 2));
    again->flush();
    EXPECT_EQ(count(QStringLiteral("OBJECTS")), 4);
}

TEST_F(TrafficRecorderTest, RowsQueuedBeforeDestructionAreStored)
{
    {
        auto recorder = recorderOf(dm->embeddedFilePath());
        // No flush: storing the 777 queued rows is left to the recorder's destructor at the end of
        // the block.
        for (int i = 0; i < 777; ++i)
            recorder->add(row(QStringLiteral("X"), i));
    }
    EXPECT_EQ(count(QStringLiteral("PSI_TRAFFIC")), 777);
}

TEST_F(TrafficRecorderTest, AMissingTableIsReportedAndCounted)
{
    exec(QStringLiteral("DROP TABLE PSI_TRAFFIC"));
    auto recorder = recorderOf(dm->embeddedFilePath());
    QStringList reported;
    QObject::connect(recorder.get(), &TrafficRecorder::recorderError, [&](const QString& text) { reported << text; });
    recorder->add(row(QStringLiteral("X"), 1));
    recorder->add(row(QStringLiteral("X"), 2));
    recorder->flush();
    EXPECT_EQ(recorder->failedRows(), 2);
    EXPECT_EQ(recorder->storedRows(), 0);
    // Lets events posted to this thread arrive before the report count is checked; two failed rows
    // give one report.
    QCoreApplication::processEvents();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("PSI_TRAFFIC"))) << reported[0].toStdString();
}

// The embedded file's own store, which tells the sizes of the batches it is
// given and holds the first one until the test lets it go.
class WatchedStore final : public TrafficStore
{
public:
    WatchedStore(const QString& file, std::shared_future<void> firstMayGo)
        : m_store(file), m_firstMayGo(std::move(firstMayGo)) {}

    Batching batching() const override { return m_store.batching(); }
    bool open(QString* reason) override { return m_store.open(reason); }
    // Only the first call waits, so the test can queue all its rows before any batch is taken. The
    // size is recorded under the batch's index before the count rises.
    Result write(std::span<const TrafficRow* const> batch) override
    {
        if (batches.load() == 0)
            m_firstMayGo.wait();
        const Result result = m_store.write(batch);
        sizes[batches.load()] = batch.size();
        ++batches;
        return result;
    }
    void written(bool quiet) override { m_store.written(quiet); }

    std::atomic<int> batches{0};
    size_t sizes[8] = {};

private:
    SqliteTrafficStore m_store;
    std::shared_future<void> m_firstMayGo;
};

// While rows keep coming, the embedded file gets full batches: what is left
// after one waits for the next full batch (or the commit interval, or a flush)
// instead of going out at once in ever smaller batches.
TEST_F(TrafficRecorderTest, RowsLeftAfterAFullBatchWaitForTheNext)
{
    std::promise<void> letGo;
    auto store = std::make_unique<WatchedStore>(dm->embeddedFilePath(), letGo.get_future().share());
    // The raw pointer is taken before the store moves into the recorder, which then owns it for
    // the rest of the test.
    WatchedStore* watched = store.get();
    const size_t full = watched->batching().maxRows;
    TrafficRecorder recorder(std::move(store), dir.filePath(TrafficRecorder::refusedFileName()));
    // Half again a full batch is queued. With a maxRows of 1000, 1500 rows are queued: the first
    // batch must be the 1000, and the 500 left must wait for the flush.
    for (size_t i = 0; i < full + full / 2; ++i)
        recorder.add(row(QStringLiteral("D%1").arg(i % 50), static_cast<int>(i)));
    letGo.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return watched->batches.load() >= 1; }));
    // Well inside the recorder's commit interval.
    QThread::msleep(TrafficRecorder::CommitIntervalMs / 5);
    EXPECT_EQ(watched->batches.load(), 1);
    EXPECT_EQ(watched->sizes[0], full);
    recorder.flush();
    EXPECT_EQ(watched->batches.load(), 2);
    EXPECT_EQ(watched->sizes[1], full / 2);
    EXPECT_EQ(count(QStringLiteral("PSI_TRAFFIC")), static_cast<int>(full + full / 2));
}

} // namespace
