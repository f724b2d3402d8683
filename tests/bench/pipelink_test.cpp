/*
 * Tests drive PipeLink's connection timer by calling TimerConnTimer by hand against a
 * PipeTestServer in a temporary pipe folder. After each step they check the status text and
 * whether the timer is running. The fixture records every statusChanged emission, so a tick whose
 * outcome matches the last one can be shown to emit nothing new. Each test calls setNames before
 * start, and start before the first tick.
 */
#include "bench/pipelink.h"

#include "common/testsupport.h"
#include "device/pipeclient.h"
#include "device/pipeclienttestserver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Members are built in declaration order: dir exists before client is pointed at it, and link gets
// the address of a client that is already constructed. They are destroyed in reverse, so link goes
// before client.
struct LinkFixture : ::testing::Test
{
    QTemporaryDir dir;
    TPipeClient client;
    PipeLink link{&client};
    // Every emitted status text, in order; the tests compare whole lists to show that repeated
    // failures add no entry.
    QStringList statuses;

    void SetUp() override
    {
        // Must come before any connection attempt so that pipes are looked up only inside the
        // temporary folder.
        client.setPipeDir(dir.path());
        QObject::connect(&link, &PipeLink::statusChanged, [this](const QString& s) { statuses << s; });
    }
};

TEST_F(LinkFixture, StatusTextsThroughConnectDisconnectAndReconnect)
{
    link.setNames(QStringLiteral("OrvekPipe"), QString());
    link.start();
    EXPECT_EQ(link.status(), QStringLiteral("Соединение с сервером"));
    EXPECT_TRUE(link.TimerConn()->isActive());
    EXPECT_EQ(link.TimerConn()->interval(), 1000);

    // No pipe yet: nothing changes, the timer keeps trying.
    link.TimerConnTimer();
    // The failed tick emitted nothing, so the list still holds only the text emitted by start.
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Соединение с сервером")});
    EXPECT_TRUE(link.TimerConn()->isActive());

    // The server appears only after a failed tick, so the next tick is the first that can find the
    // pipe.
    auto server = std::make_unique<PipeTestServer>(dir.path(), QStringLiteral("OrvekPipe"));
    link.TimerConnTimer();
    // The server side must accept before the connected status and the stopped timer can be
    // checked.
    ASSERT_TRUE(server->accept());
    // An empty server name leaves two blanks in a row.
    EXPECT_EQ(link.status(), QStringLiteral("Соединились с  по OrvekPipe"));
    EXPECT_FALSE(link.TimerConn()->isActive());

    // Destroying the server drops the client; the disconnect arrives through the event loop, hence
    // the wait.
    server.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return link.status().startsWith(QStringLiteral("Отключились")); }));
    EXPECT_EQ(link.status(), QStringLiteral("Отключились от "));
    EXPECT_TRUE(link.TimerConn()->isActive());

    // The server comes back; the timer's own tick reconnects.
    server = std::make_unique<PipeTestServer>(dir.path(), QStringLiteral("OrvekPipe"));
    // No tick is called by hand here; 3000 ms leaves room for more than one 1000 ms tick of the
    // real timer.
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.Connected(); }, 3000));
    EXPECT_EQ(link.status(), QStringLiteral("Соединились с  по OrvekPipe"));

    // stop both disconnects the client and halts the timer, as the next two checks require.
    link.stop();
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(link.TimerConn()->isActive());
}

// The pipe exists, yet with this server name the attempt fails and lastError is filled while the
// timer keeps going.
TEST_F(LinkFixture, ErrorsOfTheAttemptAndOfTheLink)
{
    PipeTestServer server(dir.path(), QStringLiteral("p"));
    link.setNames(QStringLiteral("p"), QStringLiteral("far-away-relay"));
    link.start();
    link.TimerConnTimer();
    EXPECT_EQ(link.status(), QStringLiteral("Не соединяется по Pipe"));
    EXPECT_FALSE(link.lastError().isEmpty());
    EXPECT_TRUE(link.TimerConn()->isActive());

    // The client's error and disconnect slots are called directly; both statuses name the server,
    // and the timer stays active for the next attempt.
    link.PipeClientPipeError(32);
    EXPECT_EQ(link.status(), QStringLiteral("Ошибка соединения по PIPE с far-away-relay"));
    link.PipeClientPipeDisconnect();
    EXPECT_EQ(link.status(), QStringLiteral("Отключились от far-away-relay"));
    EXPECT_TRUE(link.TimerConn()->isActive());
}

TEST_F(LinkFixture, InvalidPipeNameIsShownOnceAndTheTimerGoesOn)
{
    // With an empty pipe name, three ticks yield one error status in total after the start text.
    link.setNames(QString(), QString());
    link.start();
    for (int i = 0; i < 3; ++i)
        link.TimerConnTimer();
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Соединение с сервером"),
                                     QStringLiteral("Не соединяется по Pipe: Invalid pipe name specified!")}));
    EXPECT_TRUE(link.TimerConn()->isActive());

    // Corrected, it connects on the next tick.
    PipeTestServer server(dir.path(), QStringLiteral("good"));
    // New names set while the link runs take effect on the very next tick.
    link.setNames(QStringLiteral("good"), QStringLiteral("localhost"));
    link.TimerConnTimer();
    EXPECT_EQ(link.status(), QStringLiteral("Соединились с localhost по good"));
}

} // namespace
