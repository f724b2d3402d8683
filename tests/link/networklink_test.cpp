#include "link/pipeclient.h"

#include "common/testsupport.h"
#include "link/linktestserver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// How a network link ends, told apart: an orderly end frame, a cut, a relay
// end that answers but has no relay pipe, and a relay end whose bytes never
// make a frame.
namespace {

using LinkWire::EndCause;
using LinkWire::FrameType;

struct NetworkEnds : ::testing::Test
{
    QTemporaryDir dir;
    RelayRig relays{Transport::Tcp4, dir.path()};
    TPipeClient client;
    QList<QByteArray> received;
    int connects = 0;
    int disconnects = 0;
    int errors = 0;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QObject::connect(&client, &TPipeClient::pipeConnected, [this] { ++connects; });
        QObject::connect(&client, &TPipeClient::pipeMessage, [this](const QByteArray& m) { received << m; });
        QObject::connect(&client, &TPipeClient::pipeDisconnect, [this] { ++disconnects; });
        QObject::connect(&client, &TPipeClient::pipeError, [this](int) { ++errors; });
    }

    std::unique_ptr<LinkTestServer> serve()
    {
        auto server = std::make_unique<LinkTestServer>(relays.key, Transport::Tcp4);
        relays.port = server->port();
        relays.aim(client);
        return server;
    }
};

// Every way a link that was up can end, and what the workstation hears of it.
TEST_F(NetworkEnds, CutsAreReportedAndAnOrderlyEndIsNot)
{
    enum class End { Orderly, AtFrameBoundary, InsideFrame, InsideMultiPacket };
    struct Case { const char* name; End end; int errors; QString reason; };
    const Case cases[] = {
        {"orderly", End::Orderly, 0, QString()},
        {"at a frame boundary", End::AtFrameBoundary, 1,
         QStringLiteral("Связь с сервером канала оборвалась: соединение закрыто без завершающего кадра")},
        {"inside a frame", End::InsideFrame, 1, QStringLiteral("Связь с сервером канала оборвалась посреди кадра")},
        {"inside a multi-packet message", End::InsideMultiPacket, 1,
         QStringLiteral("Связь закрыта посреди составного сообщения: получено 300 байт, сообщение не принято")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        disconnects = errors = 0;
        auto server = serve();
        ASSERT_TRUE(connectClient(client, *server, QStringLiteral("pipe")));
        ASSERT_TRUE(server->send(QByteArray(632, 'a')));
        if (c.end == End::InsideFrame) {
            ASSERT_TRUE(server->sendRaw(server->rawFrame(FrameType::Message, QByteArray(632, 'b')).left(100)));
        }
        if (c.end == End::InsideMultiPacket) {
            ASSERT_TRUE(server->send(TestRelay::control("STMB")));
            ASSERT_TRUE(server->send(QByteArray(300, 'c')));
        }
        if (c.end == End::Orderly || c.end == End::InsideMultiPacket)
            server->dropClient();
        else
            server->cut();
        ASSERT_TRUE(testsupport::waitUntil([&] { return disconnects == 1; }));
        EXPECT_EQ(received, QList<QByteArray>{QByteArray(632, 'a')});
        EXPECT_EQ(errors, c.errors);
        if (c.errors > 0) {
            EXPECT_EQ(client.errorString(), c.reason);
        }
        EXPECT_FALSE(client.Connected());
    }
}

// A relay end whose relay pipe is not open is no link: the workstation stays
// quiet and tries again, as with a local pipe not there yet. A relay end that
// refuses the pipe's server fails the attempt with its reason.
TEST_F(NetworkEnds, ARelayEndWithoutTheRelaysPipeIsNoLink)
{
    struct Case { const char* name; EndCause cause; QString reason; bool told; };
    const Case cases[] = {
        {"relay absent", EndCause::RelayAbsent, QStringLiteral("Канал ретранслятора не открыт на 127.0.0.1"), false},
        {"pipe refused", EndCause::PipeRefused,
         QStringLiteral("Мост не доверяет серверу канала ретранслятора: канал обслуживает другая программа (127.0.0.1)"),
         true},
        {"bridge busy", EndCause::Busy, QStringLiteral("Мост обслуживает наибольшее число рабочих мест (127.0.0.1)"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serve();
        server->setFirstFrame([&c](LinkWire::FrameWriter& writer) { return writer.endFrame(c.cause); });
        ASSERT_TRUE(client.setPipeName(QStringLiteral("pipe")));
        QString error;
        EXPECT_FALSE(client.Connect(0, true, &error));
        EXPECT_TRUE(server->accept());
        ASSERT_TRUE(testsupport::waitUntil([&] { return client.errorString() == c.reason; }))
            << client.errorString().toStdString();
        // The next attempt tells what ended the last one, or nothing.
        EXPECT_FALSE(client.Connect(0, true, &error));
        EXPECT_EQ(error, c.told ? c.reason : QString());
        EXPECT_EQ(connects + disconnects + errors, 0);
        client.Disconnect();
    }
}

// Bytes that never make a checked frame do not keep a link alive, and a
// heartbeat with a payload is refused from its header.
TEST_F(NetworkEnds, OnlyCheckedFramesCountAsHeard)
{
    LinkWire::Timings timings;
    timings.heartbeatMs = 100;
    timings.silenceMs = 600;
    client.setLinkTimings(timings);
    struct Case { const char* name; QByteArray header; QString reason; };
    const Case cases[] = {
        {"a trickle after a large header", QByteArray("\x00\x00\x10\x00\x00", 5),
         QStringLiteral("Сервер канала молчит дольше 0.6 с")},
        {"a heartbeat with a payload", QByteArray("\x01\x00\x00\x00\x08", 5),
         QStringLiteral("Проверочный кадр канала с содержимым (8 байт)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disconnects = errors = 0;
        auto server = serve();
        ASSERT_TRUE(connectClient(client, *server, QStringLiteral("pipe")));
        ASSERT_TRUE(server->sendRaw(c.header));
        // A byte every 100 ms: far more often than the silence allowed.
        for (int i = 0; i < 40 && disconnects == 0; ++i) {
            server->sendRaw(QByteArray(1, 'x'));
            testsupport::waitUntil([&] { return disconnects > 0; }, 100);
        }
        ASSERT_EQ(disconnects, 1);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(client.errorString(), c.reason);
    }
}

} // namespace
