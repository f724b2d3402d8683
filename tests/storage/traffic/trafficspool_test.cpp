/*
 * Checks the traffic spool, an SQLite file holding a queue of traffic rows. Batches are appended
 * and read back in id order after a given id, and they are taken away only by removeThrough; a
 * byte limit refuses whole batches once it is reached. Rows are handed over as spans of pointers
 * built by the Rows helper. Further tests cover opening in a missing folder, two threads opening a
 * new file at once, the identity each spool stamps on its rows, and a file of the older table
 * layout.
 */
#include "storage/traffic/trafficspool.h"

#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TrafficRow row(int cnt)
{
    // Every field depends on cnt so that a wrong column or a row out of order shows up; odd cnt
    // use a non-Latin device name to test that text survives the round trip.
    TrafficRow r;
    r.id_dev = cnt % 2 ? QStringLiteral("Устройство-%1").arg(cnt % 5) : QStringLiteral("A%1").arg(cnt % 5);
    r.receivedMs = 1709630430456 + cnt;
    r.cnt = cnt;
    r.valid = cnt % 2 == 0;
    r.sats = cnt % 13;
    r.gsm = 21;
    r.power = 12.5 + cnt;
    r.ext_power = 24.25;
    r.event = cnt % 3;
    r.sign_type = QStringLiteral("57");
    return r;
}

// Rows cnt from..from+n-1, as a batch of the recorder points at them.
struct Rows
{
    // All rows are pushed before any address is taken, because pushing after taking pointers could
    // reallocate rows and leave batch dangling.
    Rows(int from, int n)
    {
        for (int i = from; i < from + n; ++i)
            rows.push_back(row(i));
        for (const TrafficRow& r : rows)
            batch.push_back(&r);
    }
    Rows(const Rows&) = delete;   // the batch points into this object
    // A temporary Rows lives until the end of the full expression, long enough for the append call
    // that receives this span.
    operator std::span<const TrafficRow* const>() const { return batch; }

    std::vector<TrafficRow> rows;
    std::vector<const TrafficRow*> batch;
};

// Returning the non-copyable Rows by value works only through C++17's guaranteed elision, since
// declaring the copy constructor also removes the implicit move.
Rows rows(int from, int n)
{
    return Rows(from, n);
}

class TrafficSpoolTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QString::fromLatin1(TrafficSpool::DefaultFileName)); }
    QTemporaryDir dir;
};

TEST_F(TrafficSpoolTest, RowsLeaveOldestFirstAndOnlyWhenRemoved)
{
    TrafficSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(path(), TrafficSpool::DefaultLimitBytes, &error)) << error.toStdString();
    EXPECT_EQ(spool.count(), 0);
    ASSERT_TRUE(spool.append(rows(0, 300), &error)) << error.toStdString();
    ASSERT_TRUE(spool.append(rows(300, 200), &error)) << error.toStdString();
    EXPECT_EQ(spool.count(), 500);

    std::vector<TrafficSpool::Entry> entries;
    // Passing 0 starts at the oldest row; each returned row is compared field by field with the
    // row it was made from, and ids must grow.
    ASSERT_TRUE(spool.read(0, 250, &entries, &error)) << error.toStdString();
    ASSERT_EQ(entries.size(), 250u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TrafficRow expected = row(static_cast<int>(i));
        const TrafficRow& got = entries[i].row;
        EXPECT_EQ(got.id_dev, expected.id_dev);
        EXPECT_EQ(got.receivedMs, expected.receivedMs);
        EXPECT_EQ(got.cnt, expected.cnt);
        EXPECT_EQ(got.valid, expected.valid);
        EXPECT_EQ(got.sats, expected.sats);
        EXPECT_EQ(got.gsm, expected.gsm);
        EXPECT_DOUBLE_EQ(got.power, expected.power);
        EXPECT_DOUBLE_EQ(got.ext_power, expected.ext_power);
        EXPECT_EQ(got.event, expected.event);
        EXPECT_EQ(got.sign_type, expected.sign_type);
        if (i > 0) {
            EXPECT_GT(entries[i].id, entries[i - 1].id);
        }
    }
    // Reading takes nothing away; a reader goes on after the rows it has.
    EXPECT_EQ(spool.count(), 500);
    std::vector<TrafficSpool::Entry> next;
    // Passing the last id read continues after it; asking for 1000 returns just the 250 left,
    // starting at cnt 250.
    ASSERT_TRUE(spool.read(entries.back().id, 1000, &next, &error)) << error.toStdString();
    ASSERT_EQ(next.size(), 250u);
    EXPECT_EQ(next.front().row.cnt, 250);
    ASSERT_TRUE(spool.removeThrough(entries.back().id, &error)) << error.toStdString();
    EXPECT_EQ(spool.count(), 250);

    // Another connection (a next start, the forwarder) finds the rest.
    spool.close();
    TrafficSpool again;
    ASSERT_TRUE(again.open(path(), TrafficSpool::DefaultLimitBytes, &error)) << error.toStdString();
    EXPECT_EQ(again.count(), 250);
    // entries still holds 250 rows here, so a size of 250 also shows that read replaces the
    // vector's contents rather than adding to them.
    ASSERT_TRUE(again.read(0, 1000, &entries, &error));
    ASSERT_EQ(entries.size(), 250u);
    EXPECT_EQ(entries.front().row.cnt, 250);
    EXPECT_EQ(entries.back().row.cnt, 499);
    ASSERT_TRUE(again.removeThrough(entries.back().id, &error));
    EXPECT_EQ(again.count(), 0);
    ASSERT_TRUE(again.append(rows(500, 3), &error));
    EXPECT_EQ(again.count(), 3);
    std::vector<TrafficSpool::Entry> after;
    ASSERT_TRUE(again.read(entries.back().id, 10, &after, &error));   // ids go on from where they were
    EXPECT_EQ(after.size(), 3u);
}

TEST_F(TrafficSpoolTest, FullSpoolRefusesWithTheReasonUntilRowsLeave)
{
    TrafficSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(path(), 256 * 1024, &error)) << error.toStdString();
    int appended = 0;
    // Appends 1000-row batches until one is refused, so appended counts only the rows of accepted
    // batches.
    while (spool.append(rows(appended, 1000), &error))
        appended += 1000;
    EXPECT_TRUE(spool.full());
    EXPECT_GT(appended, 0);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Накопитель трафика заполнен"))) << error.toStdString();
    EXPECT_EQ(spool.count(), appended);   // a refused batch adds nothing

    std::vector<TrafficSpool::Entry> entries;
    ASSERT_TRUE(spool.read(0, static_cast<size_t>(appended), &entries, &error));
    // Removing every row frees the room, so a new 1000-row batch is accepted and full() clears.
    ASSERT_TRUE(spool.removeThrough(entries.back().id, &error));
    EXPECT_TRUE(spool.append(rows(0, 1000), &error)) << error.toStdString();
    EXPECT_FALSE(spool.full());
}

TEST_F(TrafficSpoolTest, UnwritableFolderIsAnError)
{
    TrafficSpool spool;
    QString error;
    EXPECT_FALSE(spool.open(dir.filePath(QStringLiteral("missing/traffic-spool.db")), TrafficSpool::DefaultLimitBytes,
                            &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Накопитель трафика"))) << error.toStdString();
    // A spool that failed to open refuses to append as well.
    EXPECT_FALSE(spool.append(rows(0, 1), &error));
}

// The writer and the forwarder open a new spool at the same moment: both get
// it, however their set-up interleaves.
TEST_F(TrafficSpoolTest, OpenedAtOnceByTwoThreadsOfANewFile)
{
    // Forty rounds, each with a new file, give the two first opens many chances to interleave
    // differently.
    for (int round = 0; round < 40; ++round) {
        const QString path = dir.filePath(QStringLiteral("spool-%1.db").arg(round));
        std::atomic<int> ready = 0;
        QString errors[2];
        QString origins[2];
        bool opened[2] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            // Each thread has its own TrafficSpool and writes only its own array slots; join makes
            // those writes visible to the checks below.
            threads.emplace_back([&, i] {
                TrafficSpool spool;
                // Both threads spin until both are ready, so their open calls start as close
                // together as possible.
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                opened[i] = spool.open(path, TrafficSpool::DefaultLimitBytes, &errors[i]);
                origins[i] = spool.origin();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(opened[i]) << "round " << round << ": " << errors[i].toStdString();
        }
        EXPECT_EQ(origins[0], origins[1]) << "round " << round;   // one identity, whoever made it
    }
}

// The spool's identity goes with every row read back: the same after a restart,
// new in a new file, and new for the rows appended by a copy of the folder on
// another machine, while the rows the copy already held keep theirs.
TEST_F(TrafficSpoolTest, RowsCarryTheIdentityOfTheSpoolAndMachineTheyWereAppendedOn)
{
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    // An ASSERT inside the lambda ends only the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test there.
    const auto appendOn = [](const QString& file, const QByteArray& machine, int from, QString* origin) {
        TrafficSpool spool;
        QString error;
        ASSERT_TRUE(spool.open(file, TrafficSpool::DefaultLimitBytes, &error, machine)) << error.toStdString();
        ASSERT_TRUE(spool.append(rows(from, 2), &error)) << error.toStdString();
        *origin = spool.origin();
    };
    QString first, restarted, other, copied;
    // Two rows per call: cnt 0–1 on machine-a, cnt 2–3 after reopening that file, cnt 0–1 in
    // another file, and cnt 4–5 in the copy opened as machine-b.
    ASSERT_NO_FATAL_FAILURE(appendOn(path(), "machine-a", 0, &first));
    ASSERT_NO_FATAL_FAILURE(appendOn(path(), "machine-a", 2, &restarted));
    ASSERT_NO_FATAL_FAILURE(appendOn(dir.filePath(QStringLiteral("other.db")), "machine-a", 0, &other));
    ASSERT_TRUE(QFile::copy(path(), copy));
    ASSERT_NO_FATAL_FAILURE(appendOn(copy, "machine-b", 4, &copied));
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(restarted, first);
    EXPECT_NE(other, first);
    EXPECT_NE(copied, first);

    TrafficSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(copy, TrafficSpool::DefaultLimitBytes, &error, "machine-b")) << error.toStdString();
    std::vector<TrafficSpool::Entry> entries;
    ASSERT_TRUE(spool.read(0, 10, &entries, &error)) << error.toStdString();
    ASSERT_EQ(entries.size(), 6u);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The copy's first four rows were appended on machine-a under one identity, which
        // reopening kept; the last two carry the copy's new identity.
        EXPECT_EQ(entries[i].row.origin, i < 4 ? first : copied) << i;
        EXPECT_EQ(entries[i].row.spoolId, entries[i].id);
    }
}

// A spool of an earlier version, its rows without an identity, is opened: they
// take the identity it gets, and are read back as they were.
TEST_F(TrafficSpoolTest, RowsOfAnEarlierSpoolTakeItsNewIdentity)
{
    sqlite3* db = nullptr;
    // Builds the older layout by hand, with the same columns but no identity, and two rows that
    // fill only id_dev, received and cnt.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE spool(id INTEGER PRIMARY KEY AUTOINCREMENT, id_dev TEXT NOT NULL, "
                           "received INTEGER NOT NULL, cnt INTEGER, valid INTEGER, sats INTEGER, gsm INTEGER, power REAL, "
                           "ext_power REAL, event INTEGER, sign_type TEXT);"
                           "INSERT INTO spool(id_dev, received, cnt) VALUES ('A1', 1709630430456, 7), ('A2', 1709630430457, 8)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    TrafficSpool spool;
    QString error;
    ASSERT_TRUE(spool.open(path(), TrafficSpool::DefaultLimitBytes, &error)) << error.toStdString();
    std::vector<TrafficSpool::Entry> entries;
    ASSERT_TRUE(spool.read(0, 10, &entries, &error)) << error.toStdString();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].row.cnt, 8);
    // On opening, the old rows took the spool's identity, and their stored values come back
    // unchanged.
    EXPECT_EQ(entries[1].row.origin, spool.origin());
    EXPECT_FALSE(spool.origin().isEmpty());
}

} // namespace
