#include "storage/sqlite/sqlitetrafficstore.h"
#include "storage/traffic/trafficrecorder.h"

#include "common/testsupport.h"
#include "storagefixture.h"
#include "trafficrows.h"

#include <QCoreApplication>
#include <QThread>

// The database refuses rows for a while: another connection holds it locked
// past the recorder's busy timeout.
namespace {

TrafficRow row(int cnt)
{
    return trafficRow(QStringLiteral("D%1").arg(cnt % 7), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)).toMSecsSinceEpoch() + cnt,
                      cnt);
}

class TrafficRecorderFaults : public StorageTest
{
protected:
    // A store that waits 100 ms for the lock.
    std::unique_ptr<TrafficRecorder> recorderOf(qint64 maxQueuedRows = TrafficRecorder::DefaultQueueLimit)
    {
        return std::make_unique<TrafficRecorder>(std::make_unique<SqliteTrafficStore>(dm->embeddedFilePath(), 100),
                                                 dir.filePath(TrafficRecorder::refusedFileName()), maxQueuedRows);
    }

    QStringList reported;
};

// Rows refused while the database is locked stay queued and are stored once
// it is free again, without anyone asking.
TEST_F(TrafficRecorderFaults, RowsWaitOutALockedDatabase)
{
    auto recorder = recorderOf();
    QObject::connect(recorder.get(), &TrafficRecorder::recorderError, [&](const QString& text) { reported << text; });
    exec(QStringLiteral("BEGIN EXCLUSIVE"));
    for (int i = 0; i < 3000; ++i)
        recorder->add(row(i));
    recorder->flush();
    EXPECT_EQ(recorder->storedRows(), 0);
    EXPECT_EQ(recorder->failedRows(), 3000);
    // More rows come while the retries keep being refused.
    for (int i = 3000; i < 6000; ++i)
        recorder->add(row(i));
    QThread::msleep(1000);
    exec(QStringLiteral("COMMIT"));

    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->storedRows() == 6000; }, 15000)) << recorder->storedRows();
    EXPECT_EQ(recorder->failedRows(), 0);
    EXPECT_EQ(recorder->droppedRows(), 0);
    EXPECT_EQ(count(QStringLiteral("PSI_TRAFFIC")), 6000);
    EXPECT_EQ(count(QStringLiteral("OBJECTS")), 7);
    QCoreApplication::processEvents();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("locked"))) << reported[0].toStdString();
}

// Past the bound of the queue new rows are dropped, counted and reported;
// the rows kept are stored once the database is free.
TEST_F(TrafficRecorderFaults, PastTheBoundRowsAreDroppedAndCounted)
{
    auto recorder = recorderOf(100);
    QObject::connect(recorder.get(), &TrafficRecorder::recorderError, [&](const QString& text) { reported << text; });
    exec(QStringLiteral("BEGIN EXCLUSIVE"));
    for (int i = 0; i < 150; ++i)
        recorder->add(row(i));
    recorder->flush();
    EXPECT_EQ(recorder->droppedRows(), 50);
    EXPECT_EQ(recorder->failedRows(), 150);
    exec(QStringLiteral("COMMIT"));
    recorder->flush();
    EXPECT_EQ(recorder->storedRows(), 100);
    EXPECT_EQ(count(QStringLiteral("PSI_TRAFFIC")), 100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(reported.contains(QStringLiteral("Ошибка записи трафика: очередь полна, потеряно записей: 50")))
        << reported.join(QLatin1Char('|')).toStdString();
}

} // namespace
