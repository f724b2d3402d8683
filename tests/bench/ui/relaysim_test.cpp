/*
 * Runs the relay-sim program as a child process. One test checks its option handling through exit
 * codes and output. A fixture, run once over the local pipe and once over TCP on IPv4, lets the
 * sim feed a workstation rig. It then compares the per-identifier counts from the sim's closing
 * report with the grid's cell counts and with the line count of each device's file. The grid is
 * filled from the sim's own --print-ids output for the same seed and size, so both sides use the
 * same identifiers.
 */
#include "bench/ui/benchrig.h"
#include "common/testsupport.h"
#include "link/linktestserver.h"

#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The directory is fixed at build time through ORVEK_BIN_DIR.
const QString RelaySim = QStringLiteral(ORVEK_BIN_DIR "/relay-sim");

// Identifier -> records sent, from relay-sim's closing report.
QHash<QString, int> sentCounts(QProcess& sim)
{
    // Only lines with exactly one tab are taken, so the empty piece after the final newline is
    // skipped. A count that fails to parse becomes 0.
    QHash<QString, int> sent;
    for (const QByteArray& line : sim.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2)
            sent.insert(QString::fromUtf8(parts[0]), parts[1].toInt());
    }
    return sent;
}

int total(const QHash<QString, int>& counts)
{
    int sum = 0;
    for (int n : counts)
        sum += n;
    return sum;
}

TEST(RelaySimOptions, HelpErrorsAndIdentifierFiles)
{
    QTemporaryDir dir;
    const QString ids = dir.filePath(QStringLiteral("ids.txt"));
    testsupport::writeFileBytes(ids, "# rack 7\n356000000000001\n\n  356000000000002  \n");
    const QString shortKey = dir.filePath(QStringLiteral("short.key"));
    testsupport::writeFileBytes(shortKey, "8 bytes!");
    struct Case { QStringList args; int exitCode; QByteArray out; QByteArray err; };
    // A bad option gives exit code 2 and a message on stderr. Because output is checked with
    // contains, an empty expected text matches anything. Port 70000 is past the 16-bit range, the
    // 8-byte key is refused with its file named, and the identifier file's blank line and
    // surrounding spaces are dropped.
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "--rate", ""},
        {{QStringLiteral("--rate"), QStringLiteral("fast")}, 2, "", "bad value for --rate"},
        {{QStringLiteral("--invalid"), QStringLiteral("150")}, 2, "", "bad value for --invalid"},
        {{QStringLiteral("--pipe"), QStringLiteral("a/b")}, 2, "", "invalid pipe name"},
        {{QStringLiteral("--listen"), QStringLiteral("18800")}, 2, "", "--listen needs --key"},
        {{QStringLiteral("--listen"), QStringLiteral("70000"), QStringLiteral("--key"), shortKey}, 2, "", "bad value for --listen"},
        {{QStringLiteral("--listen"), QStringLiteral("18800"), QStringLiteral("--key"), shortKey}, 2, "", "short.key"},
        {{QStringLiteral("--ids"), dir.filePath(QStringLiteral("none.txt"))}, 2, "", "cannot read"},
        {{QStringLiteral("--ids"), ids, QStringLiteral("--print-ids")}, 0, "356000000000001\n356000000000002\n", ""},
        {{QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--rows"), QStringLiteral("1"),
          QStringLiteral("--cols"), QStringLiteral("10"), QStringLiteral("--print-ids")}, 0, "701\n702\n", ""},
    };
    for (const Case& c : cases) {
        QProcess sim;
        sim.start(RelaySim, c.args);
        ASSERT_TRUE(sim.waitForFinished(10000));
        const QByteArray out = sim.readAllStandardOutput();
        EXPECT_EQ(sim.exitCode(), c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
        EXPECT_TRUE(sim.readAllStandardError().contains(c.err)) << c.args.join(u' ').toStdString();
    }
}

// relay-sim feeds the workstation over the local pipe and over the network link.
struct RelaySimFixture : ::testing::TestWithParam<Transport>
{
    BenchRig rig;
    QTemporaryDir keyDir;
    RelayRig relays{GetParam(), rig.dir.path(), keyDir.path()};
    // The server name the workstation reports depends on the transport, so status texts below are
    // built from it.
    QString server = relays.serverName();
    QStringList ids;

    void SetUp() override
    {
        if (GetParam() != Transport::Pipe) {
            // A free port: taken by a probe and given back.
            relays.start(QStringLiteral("sim"));
            relays.aim(rig.client);
            rig.link.setKeyFile(relays.keyPath);
        }
        QProcess list;
        // The same seed and 2 by 3 size as simArgs, so these are the identifiers the sim will
        // send.
        list.start(RelaySim, {QStringLiteral("--print-ids"), QStringLiteral("--seed"), QStringLiteral("35500"),
                              QStringLiteral("--rows"), QStringLiteral("2"), QStringLiteral("--cols"), QStringLiteral("3")});
        ASSERT_TRUE(list.waitForFinished(10000));
        ids = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(ids.size(), 6);
        rig.grid.setSize(2, 3);
        // Laid out row-major: identifier i goes to row i / 3, column i % 3.
        for (int i = 0; i < 6; ++i)
            rig.grid.setCellText(i / 3, i % 3, ids[i]);
        rig.link.setNames(QStringLiteral("sim"), server);
        // The link is started before any sim runs, so connecting relies on its repeated attempts.
        rig.link.start();
    }

    QStringList simArgs(const QStringList& extra) const
    {
        // For the pipe, the sim gets the rig's folder and the pipe name. For TCP, it gets the port
        // and the same key file the workstation uses.
        const QStringList where = GetParam() == Transport::Pipe
            ? QStringList{QStringLiteral("--dir"), rig.dir.path(), QStringLiteral("--pipe"), QStringLiteral("sim")}
            : QStringList{QStringLiteral("--listen"), QString::number(relays.port), QStringLiteral("--key"), relays.keyPath};
        return where + QStringList{QStringLiteral("--seed"), QStringLiteral("35500"), QStringLiteral("--rows"), QStringLiteral("2"),
                           QStringLiteral("--cols"), QStringLiteral("3"), QStringLiteral("--quiet")}
            + extra;
    }

    int gridTotal() const
    {
        int sum = 0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                sum += rig.grid.cellCount(r, c);
        return sum;
    }

    // Both the cell count and the number of CRLF line ends in the device's file must equal what
    // the sim reports. An identifier missing from the report is compared with 0.
    void expectCellsEqual(const QHash<QString, int>& sent)
    {
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(rig.grid.cellCount(i / 3, i % 3), sent.value(ids[i])) << ids[i].toStdString();
            const QByteArray file = testsupport::readFileBytes(rig.devicePath(ids[i]));
            EXPECT_EQ(file.count("\r\n"), sent.value(ids[i])) << ids[i].toStdString();
        }
    }
};

TEST_P(RelaySimFixture, EveryRecordSentIsCountedWrittenAndLogged)
{
    QProcess sim;
    // --once lets the process end by itself after 600 records. The other options add the malformed
    // and empty-identifier input that the journal checks below count.
    sim.start(RelaySim, simArgs({QStringLiteral("--rate"), QStringLiteral("0"), QStringLiteral("--count"),
                                 QStringLiteral("600"), QStringLiteral("--multi"), QStringLiteral("25"),
                                 QStringLiteral("--short"), QStringLiteral("3"), QStringLiteral("--empty-id"),
                                 QStringLiteral("2"), QStringLiteral("--invalid"), QStringLiteral("20"),
                                 QStringLiteral("--once")}));
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    const QHash<QString, int> sent = sentCounts(sim);
    ASSERT_EQ(sent.size(), 6);
    ASSERT_EQ(total(sent), 600);
    // Delivery can lag behind the sim's exit, so the test waits for the grid to reach the total.
    ASSERT_TRUE(testsupport::waitUntil([&] { return gridTotal() == 600; }, 20000)) << gridTotal();
    expectCellsEqual(sent);

    EXPECT_TRUE(rig.statuses.contains(QStringLiteral("Соединились с ") + server + QStringLiteral(" по sim")));
    const QStringList lines = rig.journalLines();
    EXPECT_EQ(lines.count(QStringLiteral("Пустой идентификатор")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("Размер потока меньше размера структуры 632")), 3);
    // 605 is the whole journal for this run, so any extra line fails the test.
    EXPECT_EQ(lines.size(), 605);
}

TEST_P(RelaySimFixture, CountingGoesOnAfterTheServerReturns)
{
    QProcess first;
    first.start(RelaySim, simArgs({QStringLiteral("--rate"), QStringLiteral("40")}));
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return gridTotal() >= 30; }, 20000));
    first.terminate();
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 10000));
    // The report is read after termination, so the first run's counts are known even though it was
    // stopped.
    const QHash<QString, int> sentFirst = sentCounts(first);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.link.status() == QStringLiteral("Отключились от ") + server; }));
    // After the disconnect the connection timer must still be running, since it is what reaches
    // the second sim.
    EXPECT_TRUE(rig.link.TimerConn()->isActive());

    QProcess second;
    second.start(RelaySim, simArgs({QStringLiteral("--rate"), QStringLiteral("0"), QStringLiteral("--count"),
                                    QStringLiteral("60"), QStringLiteral("--once")}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    QHash<QString, int> sent = sentCounts(second);
    for (auto it = sentFirst.begin(); it != sentFirst.end(); ++it)
        sent[it.key()] += it.value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return gridTotal() == total(sent); }, 20000))
        << gridTotal() << " of " << total(sent);
    expectCellsEqual(sent);
    EXPECT_TRUE(rig.statuses.count(QStringLiteral("Соединились с ") + server + QStringLiteral(" по sim")) >= 2);
}

// Each instance is named with transportName, so failures show which transport they came from.
INSTANTIATE_TEST_SUITE_P(Transports, RelaySimFixture, ::testing::Values(Transport::Pipe, Transport::Tcp4),
                         [](const ::testing::TestParamInfo<Transport>& info) { return transportName(info.param); });

} // namespace
