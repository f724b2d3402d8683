/*
 * Runs the same connect, disconnect and error scenarios for RelayConnection, which also emits
 * journal lines. The state tests are parametrised over the local pipe and the IPv4 network
 * transport through RelayRig, which supplies the server name, key file and relays. The error tests
 * run on the pipe only. Status texts and journal lines are both collected, so tests can check how
 * often each was emitted, and that a relay which merely goes away leaves no journal line.
 */
#include "bench/relayconnection.h"

#include "common/testsupport.h"
#include "link/pipeclient.h"
#include "link/linktestserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct LinkFixture : ::testing::Test
{
    QTemporaryDir dir;
    TPipeClient client;
    RelayConnection link{&client};
    QStringList statuses;
    // Every journalLine emission in order; the tests use it to show that a missing key is
    // journaled once and that a relay coming and going adds nothing.
    QStringList journal;

    void SetUp() override
    {
        client.setPipeDir(dir.path());
        QObject::connect(&link, &RelayConnection::statusChanged, [this](const QString& s) { statuses << s; });
        QObject::connect(&link, &RelayConnection::journalLine, [this](const QString& s) { journal << s; });
    }
};

// The transport under test comes from GetParam; the INSTANTIATE line below runs each TEST_P once
// per listed transport.
struct LinkStates : LinkFixture, ::testing::WithParamInterface<Transport>
{
};

TEST_P(LinkStates, StatusTextsThroughConnectDisconnectAndReconnect)
{
    // Built on the fixture's temporary folder, so the relays' pipes sit where the client looks.
    RelayRig relays(GetParam(), dir.path());
    const QString server = relays.serverName();
    link.setNames(QStringLiteral("OrvekPipe"), server);
    link.setKeyFile(relays.keyPath);
    // The network link's port is known once its first server listens; before that nobody is there.
    auto relay = relays.start(QStringLiteral("OrvekPipe"));
    relays.aim(client);
    relay.reset();
    link.start();
    EXPECT_EQ(link.status(), QStringLiteral("Соединение с сервером"));
    EXPECT_TRUE(link.TimerConn()->isActive());
    EXPECT_EQ(link.TimerConn()->interval(), 1000);

    // No server yet: nothing changes, the timer keeps trying.
    link.TimerConnTimer();
    // Lets any queued outcome of the failed attempt arrive before the status list is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Соединение с сервером")});
    EXPECT_TRUE(link.TimerConn()->isActive());

    relay = relays.start(QStringLiteral("OrvekPipe"));
    link.TimerConnTimer();
    ASSERT_TRUE(relay->accept());
    // Over the network, connecting finishes asynchronously, so the test waits for Connected after
    // accept.
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.Connected(); }));
    // An empty server name leaves two blanks in a row.
    EXPECT_EQ(link.status(), QStringLiteral("Соединились с ") + server + QStringLiteral(" по OrvekPipe"));
    EXPECT_FALSE(link.TimerConn()->isActive());

    relay.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return link.status().startsWith(QStringLiteral("Отключились")); }));
    EXPECT_EQ(link.status(), QStringLiteral("Отключились от ") + server);
    EXPECT_TRUE(link.TimerConn()->isActive());

    // The server comes back; the timer's own tick reconnects.
    relay = relays.start(QStringLiteral("OrvekPipe"));
    // Only the network relay is asked to accept the reconnect, within 3000 ms.
    if (GetParam() != Transport::Pipe) {
        ASSERT_TRUE(relay->accept(3000));
    }
    // No tick is called by hand; the link's own 1000 ms timer must reconnect within 3000 ms.
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.Connected(); }, 3000));
    EXPECT_EQ(link.status(), QStringLiteral("Соединились с ") + server + QStringLiteral(" по OrvekPipe"));
    // A relay that comes and goes is no error.
    EXPECT_EQ(journal, QStringList());

    // stop must leave the client disconnected and the timer halted on both transports.
    link.stop();
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(link.TimerConn()->isActive());
}

// The lambda turns each Transport into the instance's name suffix through transportName.
INSTANTIATE_TEST_SUITE_P(Transports, LinkStates, ::testing::Values(Transport::Pipe, Transport::Tcp4),
                         [](const ::testing::TestParamInfo<Transport>& info) { return transportName(info.param); });

// Pipe only, and no setKeyFile is called, so an attempt towards a named remote server fails for
// want of a key file.
TEST_F(LinkFixture, ErrorsOfTheAttemptAndOfTheLink)
{
    PipeTestServer server(dir.path(), QStringLiteral("p"));
    link.setNames(QStringLiteral("p"), QStringLiteral("far-away-relay"));
    link.start();
    // Another computer without a site key: shown once with its reason, journaled once.
    for (int i = 0; i < 3; ++i)
        link.TimerConnTimer();
    const QString noKey = QStringLiteral("Не задан файл ключа площадки ([Server] KeyFile)");
    EXPECT_EQ(link.status(), QStringLiteral("Не соединяется по Pipe: ") + noKey);
    // Two entries: the start text and one failure text, so ticks two and three emitted nothing.
    EXPECT_EQ(statuses.size(), 2);
    EXPECT_EQ(journal, QStringList{noKey});
    EXPECT_TRUE(link.TimerConn()->isActive());

    // The client's error and disconnect slots are called directly; the statuses name the server,
    // and the timer keeps running.
    link.PipeClientPipeError(32);
    EXPECT_EQ(link.status(), QStringLiteral("Ошибка соединения по PIPE с far-away-relay"));
    link.PipeClientPipeDisconnect();
    EXPECT_EQ(link.status(), QStringLiteral("Отключились от far-away-relay"));
    EXPECT_TRUE(link.TimerConn()->isActive());
}

TEST_F(LinkFixture, InvalidPipeNameIsShownOnceAndTheTimerGoesOn)
{
    // With an empty pipe name, three ticks give one error status, and the timer is still active
    // afterwards.
    link.setNames(QString(), QString());
    link.start();
    for (int i = 0; i < 3; ++i)
        link.TimerConnTimer();
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Соединение с сервером"),
                                     QStringLiteral("Не соединяется по Pipe: Invalid pipe name specified!")}));
    EXPECT_TRUE(link.TimerConn()->isActive());

    // Corrected, it connects on the next tick.
    PipeTestServer server(dir.path(), QStringLiteral("good"));
    // Once valid names are set, the next tick connects, and the status names both the server and
    // the pipe.
    link.setNames(QStringLiteral("good"), QStringLiteral("localhost"));
    link.TimerConnTimer();
    EXPECT_EQ(link.status(), QStringLiteral("Соединились с localhost по good"));
}

} // namespace
