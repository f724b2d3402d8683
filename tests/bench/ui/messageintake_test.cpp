#include "bench/ui/benchrig.h"
#include "bench/benchsupport.h"
#include "common/testsupport.h"
#include "link/linktestserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Resident memory of this process in bytes (0 when it cannot be read).
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Every case runs over the local pipe and over the network link.
struct IntakeFixture : ::testing::TestWithParam<Transport>
{
    BenchRig rig;
    QTemporaryDir keyDir;
    RelayRig relays{GetParam(), rig.dir.path(), keyDir.path()};
    std::unique_ptr<TestRelay> server;

    void SetUp() override
    {
        server = relays.start(QStringLiteral("pipe"));
        ASSERT_TRUE(server->ok());
        relays.aim(rig.client);
        rig.link.setNames(QStringLiteral("pipe"), relays.serverName());
        rig.link.setKeyFile(relays.keyPath);
        rig.link.TimerConnTimer();
        ASSERT_TRUE(server->accept());
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.client.Connected(); }));
        rig.grid.setSize(2, 2);
        rig.grid.setCellText(0, 0, QStringLiteral("  111 "));
        rig.grid.setCellText(0, 1, QStringLiteral("222"));
        rig.grid.setCellText(1, 0, QStringLiteral("111"));
    }

    // Sends the messages and waits until the journal has the given number of lines.
    void deliver(const QList<QByteArray>& messages, int journalLines)
    {
        server->sendInBackground(messages);
        ASSERT_EQ(server->waitSent(), messages.size());
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.journal.lineCount() >= journalLines; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(rig.journal.lineCount(), journalLines) << rig.Log.toPlainText().toStdString();
    }

    int fileLines(const QString& id) const { return int(testsupport::readFileBytes(rig.devicePath(id)).count("\r\n")); }
};

TEST_P(IntakeFixture, ShortLongEmptyAndBlankMessages)
{
    const QByteArray record = benchsupport::makeRecord(QStringLiteral("111"), 0);
    deliver({record.left(631), record + QByteArray(68, '\xee'), benchsupport::makeRecord(QString(), 0),
             benchsupport::makeRecord(QStringLiteral(" \t "), 0), QByteArray()},
            5);
    const QStringList lines = rig.journalLines();
    const TMobile m = benchsupport::makeMobile(QStringLiteral("111"), 0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Размер потока меньше размера структуры 632"), m.Print(rig.regional),
                                  QStringLiteral("Пустой идентификатор"), QStringLiteral("Пустой идентификатор"),
                                  QStringLiteral("Размер потока меньше размера структуры 632")}));
    // Only the 700-byte message counted, in the first cell holding the identifier.
    EXPECT_EQ(rig.grid.cellCount(0, 0), 1);
    EXPECT_EQ(rig.grid.cellCount(1, 0), 0);
    EXPECT_EQ(testsupport::readFileBytes(rig.devicePath(QStringLiteral("111"))),
              CodePage().encode(m.FullPrint(rig.regional)) + "\r\n");
    // Blank identifiers wrote no file and counted in no empty cell.
    EXPECT_EQ(rig.grid.cellCount(1, 1), 0);
    EXPECT_EQ(QDir(rig.folder).entryList(QDir::Files), QStringList{QStringLiteral("111.txt")});
}

TEST_P(IntakeFixture, MultiPacketRecordAndUnknownDevice)
{
    const QByteArray record = benchsupport::makeRecord(QStringLiteral("222"), 7);
    deliver({TestRelay::control("STMB"), record.left(100), record.mid(100, 500), record.mid(600),
             TestRelay::control("ETMB"), benchsupport::makeRecord(QStringLiteral("999"), 1)},
            2);
    EXPECT_EQ(rig.grid.cellCount(0, 1), 1);
    EXPECT_EQ(fileLines(QStringLiteral("222")), 1);
    // Not in the grid: written and logged, counted nowhere.
    EXPECT_EQ(fileLines(QStringLiteral("999")), 1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(rig.grid.cellCount(r, c), (r == 0 && c == 1) ? 1 : 0);
}

TEST_P(IntakeFixture, ZeroFilterTouchesOnlyTheJournal)
{
    rig.cbZero.setChecked(true);
    deliver({benchsupport::makeRecord(QStringLiteral("111"), 5), benchsupport::makeRecord(QStringLiteral("111"), 0)}, 1);
    EXPECT_EQ(rig.grid.cellCount(0, 0), 2);
    EXPECT_EQ(fileLines(QStringLiteral("111")), 2);
}

TEST_P(IntakeFixture, GarbageLeavesTheLinkWorking)
{
    QList<QByteArray> garbage;
    QRandomGenerator random(42);
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes(int(random.bounded(1, 1200)), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random.generate());
        garbage << bytes;
    }
    garbage << benchsupport::makeRecord(QStringLiteral("222"), 0);
    server->sendInBackground(garbage);
    ASSERT_EQ(server->waitSent(), garbage.size());
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.grid.cellCount(0, 1) == 1; }));
    EXPECT_TRUE(rig.client.Connected());
    // Whatever the garbage named, nothing was written outside the program folder.
    EXPECT_EQ(QDir(rig.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("home")});
}

// Gathered messages of 10 MB while the journal is out of sight: only the
// record of each is kept, so memory stays within a fixed bound.
TEST_P(IntakeFixture, HugeGatheredMessagesKeepOnlyTheirRecords)
{
    constexpr int Messages = 40;
    constexpr int Parts = 100;
    const QByteArray record = benchsupport::makeRecord(QStringLiteral("111"), 0);
    const QByteArray part(100 * 1024, '\x5a');
    QList<QByteArray> messages;
    for (int i = 0; i < Messages; ++i) {
        messages << TestRelay::control("STMB") << record;
        for (int p = 0; p < Parts; ++p)
            messages << part;
        messages << TestRelay::control("ETMB");
    }
    const qint64 before = residentBytes();
    server->sendInBackground(messages);
    // 400 MB through the sanitizers and the tags of the network link take a while.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fileLines(QStringLiteral("111")) == Messages; }, 120000));
    EXPECT_EQ(server->waitSent(), messages.size());

    EXPECT_EQ(rig.journal.lineCount(), Messages);
    EXPECT_LE(rig.journal.pendingBytes(), Messages * 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks in quarantine, so resident memory says
    // nothing there; otherwise 40 messages kept whole would be 400 MB.
    EXPECT_LT(residentBytes() - before, 64 * 1024 * 1024);
#else
    (void)before;
#endif
    // Each line still shows the record it came from.
    const QStringList lines = rig.journalLines();
    ASSERT_EQ(lines.size(), Messages);
    EXPECT_EQ(lines.front(), benchsupport::makeMobile(QStringLiteral("111"), 0).Print(rig.regional));
}

// Empty messages queued ahead of records when the relay hangs up: every
// record behind them is still taken in, then the link ends.
TEST_P(IntakeFixture, RecordsBehindEmptyMessagesSurviveAHangUp)
{
    // Fewer messages than the pipe holds, all queued before the hang-up.
    ASSERT_TRUE(server->send(QByteArray()));
    ASSERT_TRUE(server->send(QByteArray()));
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(server->send(benchsupport::makeRecord(QStringLiteral("111"), i)));
    ASSERT_TRUE(server->send(QByteArray()));
    server->dropClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.client.Connected(); }));
    EXPECT_EQ(fileLines(QStringLiteral("111")), 7);
    const QString tooShort = QStringLiteral("Размер потока меньше размера структуры 632");
    EXPECT_EQ(rig.journalLines().count(tooShort), 3);
    EXPECT_TRUE(rig.statuses.last().startsWith(QStringLiteral("Отключились от "))) << rig.statuses.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transports, IntakeFixture, ::testing::Values(Transport::Pipe, Transport::Tcp4),
                         [](const ::testing::TestParamInfo<Transport>& info) { return transportName(info.param); });

} // namespace
