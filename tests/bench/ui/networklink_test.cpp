#include "bench/benchsupport.h"
#include "bench/ui/networkrig.h"
#include "common/testsupport.h"
#include "link/linktestserver.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The network link as only the site's relay may use it: relay ends that lack
// the key or tamper with frames are refused before anything is counted or
// stored, and a relay that falls silent is noticed and taken back.
namespace {

struct NetworkFixture : ::testing::Test, NetworkRig
{
    void SetUp() override
    {
        rig.grid.setSize(1, 1);
        rig.grid.setCellText(0, 0, QStringLiteral("111"));
    }

    QByteArray record(int counter) const { return benchsupport::makeRecord(QStringLiteral("111"), counter); }
    int fileLines() const
    {
        return int(testsupport::readFileBytes(rig.devicePath(QStringLiteral("111"))).count("\r\n"));
    }
    bool endedWithError() const
    {
        const qsizetype at = rig.statuses.indexOf(QStringLiteral("Ошибка соединения по PIPE с ") + Server);
        return at >= 0 && rig.statuses.value(at + 1) == QStringLiteral("Отключились от ") + Server;
    }
    // An attempt that failed with an error, as a pipe the client cannot open.
    bool attemptFailed() const { return rig.statuses.contains(QStringLiteral("Не соединяется по Pipe")); }
};

TEST_F(NetworkFixture, RelayEndsWithoutTheKeyOrWithTamperedFramesAreRefused)
{
    using LinkWire::FrameType;
    enum class Attack { WrongKey, Changed, Replayed, Reordered, Injected, PastTheBound };
    struct Case { const char* name; Attack attack; QString journal; };
    const QString tag = QStringLiteral("Кадр канала не прошёл проверку подлинности");
    const Case cases[] = {
        {"relay without the key", Attack::WrongKey, QStringLiteral("Сервер канала 127.0.0.1 не подтвердил ключ площадки")},
        {"changed", Attack::Changed, tag},
        {"replayed", Attack::Replayed, tag},
        {"reordered", Attack::Reordered, tag},
        {"injected", Attack::Injected, tag},
        {"past the bound", Attack::PastTheBound, QStringLiteral("Кадр канала длиннее 1048576 байт")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.statuses.clear();
        const bool wrongKey = c.attack == Attack::WrongKey;
        auto server = serve(wrongKey ? QByteArray(32, 'w') : relays.key);
        rig.link.TimerConnTimer();
        EXPECT_EQ(server->accept(), !wrongKey);
        if (!wrongKey) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return rig.client.Connected(); }));
            QByteArray bytes;
            if (c.attack == Attack::Changed) {
                bytes = server->rawFrame(FrameType::Message, record(1));
                bytes[5 + 100] = char(bytes[5 + 100] ^ 1);
            } else if (c.attack == Attack::Replayed) {
                // The relay's first heartbeat, seen on the wire, sent again.
                bytes = server->firstFrame();
            } else if (c.attack == Attack::Reordered) {
                const QByteArray first = server->rawFrame(FrameType::Message, record(1));
                bytes = server->rawFrame(FrameType::Message, record(2)) + first;
            } else if (c.attack == Attack::Injected) {
                bytes = LinkWire::FrameWriter(LinkWire::freshNonce()).frame(FrameType::Message, record(1));
            } else {
                bytes = QByteArray("\x00\x04\x00\x00\x01", 5);
            }
            // A good frame after the bad one must not count either.
            if (c.attack != Attack::PastTheBound)
                bytes += server->rawFrame(FrameType::Message, record(3));
            ASSERT_TRUE(server->sendRaw(bytes));
            EXPECT_TRUE(testsupport::waitUntil([&] { return server->peerClosed(); }));
        }
        // A relay end without the key fails the attempt (the next tick tells it);
        // a bad frame breaks a link that was up.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            if (wrongKey && !attemptFailed())
                rig.link.TimerConnTimer();
            return wrongKey ? attemptFailed() : endedWithError();
        })) << rig.statuses.join('|').toStdString();
        EXPECT_FALSE(rig.client.Connected());
        EXPECT_TRUE(rig.link.lastError().startsWith(c.journal)) << rig.link.lastError().toStdString();
        EXPECT_TRUE(rig.journalLines().contains(rig.link.lastError())) << rig.Log.toPlainText().toStdString();
        EXPECT_EQ(rig.grid.cellCount(0, 0), 0);
        EXPECT_EQ(QDir(rig.folder).entryList(QDir::Files), QStringList());
        // No attempt of the connection timer may reach the next case's relay early.
        rig.link.stop();
    }
}

// A relay end that stops talking with its socket left open is let go after the
// silence allowed, and taken back by the connection timer when it answers again.
TEST_F(NetworkFixture, SilentRelayIsNoticedAndComesBack)
{
    LinkWire::Timings timings;
    timings.heartbeatMs = 100;
    timings.silenceMs = 500;
    rig.client.setLinkTimings(timings);
    auto server = serve(relays.key);
    rig.link.start();
    ASSERT_TRUE(server->accept());
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.client.Connected(); }));

    // Talking for longer than the silence allowed keeps the link up.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(server->send(record(i)));
        testsupport::waitUntil([] { return false; }, 150);
        ASSERT_TRUE(rig.client.Connected()) << i;
    }
    EXPECT_EQ(rig.grid.cellCount(0, 0), 8);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.client.Connected(); }, 5000));
    EXPECT_TRUE(endedWithError());
    EXPECT_TRUE(rig.journalLines().contains(QStringLiteral("Сервер канала молчит дольше 0.5 с")));
    EXPECT_TRUE(rig.link.TimerConn()->isActive());

    // The relay answers again: the next tick of the timer connects.
    ASSERT_TRUE(server->accept(3000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.client.Connected(); }));
    EXPECT_EQ(rig.link.status(), QStringLiteral("Соединились с 127.0.0.1 по pipe"));
    ASSERT_TRUE(server->send(record(8)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.grid.cellCount(0, 0) == 9; }));
    EXPECT_EQ(fileLines(), 9);
}

// relay-sim refuses a workstation whose key differs and sends it nothing.
TEST_F(NetworkFixture, RelaySimRefusesAWorkstationWithAnotherKey)
{
    quint16 port = 0;
    {
        LinkTestServer probe(relays.key, Transport::Tcp4);
        port = probe.port();
    }
    const QString otherKey = keyDir.filePath(QStringLiteral("other.key"));
    QString error;
    ASSERT_TRUE(LinkWire::writeNewKeyFile(otherKey, &error));
    QProcess sim;
    sim.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
              {QStringLiteral("--listen"), QString::number(port), QStringLiteral("--key"), otherKey,
               QStringLiteral("--seed"), QStringLiteral("11"), QStringLiteral("--rows"), QStringLiteral("1"),
               QStringLiteral("--cols"), QStringLiteral("1"), QStringLiteral("--rate"), QStringLiteral("0"),
               QStringLiteral("--count"), QStringLiteral("50")});
    ASSERT_TRUE(sim.waitForStarted());
    relays.port = port;
    relays.aim(rig.client);
    rig.link.setNames(QStringLiteral("sim"), Server);
    rig.link.setKeyFile(relays.keyPath);
    rig.link.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return attemptFailed(); }, 10000)) << rig.statuses.join('|').toStdString();
    // Each end checks the other's proof; the workstation checks first.
    EXPECT_EQ(rig.link.lastError().toStdString(),
              "Сервер канала 127.0.0.1 не подтвердил ключ площадки: ключи рабочего места и сервера канала различаются");
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.readAllStandardOutput(), QByteArray("111\t0\n"));
    EXPECT_TRUE(sim.readAllStandardError().contains("workstation refused: the workstation closed during the handshake"));
    EXPECT_EQ(rig.grid.cellCount(0, 0), 0);
    EXPECT_EQ(QDir(rig.folder).entryList(QDir::Files), QStringList());
}

} // namespace
