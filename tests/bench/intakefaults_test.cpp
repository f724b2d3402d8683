#include "bench/benchrig.h"
#include "bench/benchsupport.h"
#include "common/testsupport.h"
#include "device/pipeclienttestserver.h"

#include <QFile>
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

struct IntakeFaults : ::testing::Test
{
    BenchRig rig;
    std::unique_ptr<PipeTestServer> server;

    void SetUp() override
    {
        server = std::make_unique<PipeTestServer>(rig.dir.path(), QStringLiteral("pipe"));
        ASSERT_TRUE(server->ok());
        rig.link.setNames(QStringLiteral("pipe"), QString());
        rig.link.TimerConnTimer();
        ASSERT_TRUE(rig.client.Connected());
        ASSERT_TRUE(server->accept());
    }

    int fileLines(const QString& id) const { return int(testsupport::readFileBytes(rig.devicePath(id)).count("\r\n")); }
};

// Gathered messages of 10 MB while the journal is out of sight: only the
// record of each is kept, so memory stays within a fixed bound.
TEST_F(IntakeFaults, HugeGatheredMessagesKeepOnlyTheirRecords)
{
    constexpr int Messages = 40;
    constexpr int Parts = 100;
    const QByteArray record = benchsupport::makeRecord(QStringLiteral("111"), 0);
    const QByteArray part(100 * 1024, '\x5a');
    QList<QByteArray> messages;
    for (int i = 0; i < Messages; ++i) {
        messages << PipeTestServer::control("STMB") << record;
        for (int p = 0; p < Parts; ++p)
            messages << part;
        messages << PipeTestServer::control("ETMB");
    }
    const qint64 before = residentBytes();
    server->sendInBackground(messages);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fileLines(QStringLiteral("111")) == Messages; }, 60000));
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
TEST_F(IntakeFaults, RecordsBehindEmptyMessagesSurviveAHangUp)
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

} // namespace
