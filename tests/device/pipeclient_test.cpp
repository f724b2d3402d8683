/*
 * Exercises TPipeClient against a PipeTestServer in a temporary folder: the name rules,
 * connecting, and how received messages reach the pipeMessage signal. The fixture points the
 * client at the folder and counts messages, disconnects and errors from its signals. Tests wait on
 * those counters with testsupport::waitUntil, because deliveries are observed only through
 * signals.
 */
#include "device/pipeclient.h"

#include "common/testsupport.h"
#include "device/pipeclienttestserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct PipeFixture : ::testing::Test
{
    QTemporaryDir dir;
    TPipeClient client;
    QList<QByteArray> received;
    int disconnects = 0;
    int errors = 0;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        client.setPipeDir(dir.path());
        QObject::connect(&client, &TPipeClient::pipeMessage, [this](const QByteArray& m) { received << m; });
        QObject::connect(&client, &TPipeClient::pipeDisconnect, [this] { ++disconnects; });
        QObject::connect(&client, &TPipeClient::pipeError, [this](int) { ++errors; });
    }

    // Connecting needs both sides: the server must be ready, the name must be accepted and Connect
    // must succeed before server.accept() pairs them. The && chain stops at the first failure.
    bool connectTo(PipeTestServer& server)
    {
        QString error;
        return server.ok() && client.setPipeName(QStringLiteral("pipe"), &error) && client.Connect(0, true, &error)
            && server.accept();
    }
};

// Names of 1 to 256 characters without either slash are accepted. A rejected name keeps the
// previous one and returns a fixed error text, while an accepted name leaves the error empty.
TEST(PipeClientNames, PipeNameRule)
{
    struct Case { QString name; bool ok; };
    const Case cases[] = {
        {QStringLiteral("OrvekPipe"), true},
        {QString(256, QLatin1Char('a')), true},
        {QString(), false},
        {QString(257, QLatin1Char('a')), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral(".."), true},   // no separator, so it stays inside the pipe folder
    };
    for (const Case& c : cases) {
        TPipeClient client;
        client.setPipeName(QStringLiteral("Before"));
        QString error;
        EXPECT_EQ(client.setPipeName(c.name, &error), c.ok) << c.name.toStdString();
        EXPECT_EQ(error, c.ok ? QString() : QStringLiteral("Invalid pipe name specified!"));
        EXPECT_EQ(client.PipeName(), c.ok ? c.name : QStringLiteral("Before"));
    }
}

// With no pipe under the name, Connect fails but clears the error text, so an absent server is not
// reported as an error.
TEST_F(PipeFixture, NoPipeYetIsASilentFailure)
{
    ASSERT_TRUE(client.setPipeName(QStringLiteral("absent")));
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(client.Connect(0, true, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(client.Connected());
}

// A server name other than the local machine is refused with an error, while LOCALHOST in capitals
// counts as local, so the comparison ignores case.
TEST_F(PipeFixture, RemoteServerIsRefusedWithAnError)
{
    PipeTestServer server(dir.path(), QStringLiteral("pipe"));
    ASSERT_TRUE(client.setPipeName(QStringLiteral("pipe")));
    ASSERT_TRUE(client.setServerName(QStringLiteral("relay-host-elsewhere")));
    QString error;
    EXPECT_FALSE(client.Connect(0, true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(client.Connected());

    ASSERT_TRUE(client.setServerName(QStringLiteral("LOCALHOST")));
    EXPECT_TRUE(client.Connect(0, true, &error)) << error.toStdString();
}

// Both names are locked while connected and return a fixed message. After Disconnect they can be
// changed again.
TEST_F(PipeFixture, NamesAreFixedWhileConnected)
{
    PipeTestServer server(dir.path(), QStringLiteral("pipe"));
    ASSERT_TRUE(connectTo(server));
    QString error;
    EXPECT_FALSE(client.setPipeName(QStringLiteral("other"), &error));
    EXPECT_EQ(error, QStringLiteral("Cannot change property when client is connected!"));
    EXPECT_FALSE(client.setServerName(QStringLiteral("x"), &error));
    EXPECT_EQ(error, QStringLiteral("Cannot change property when client is connected!"));
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(client.setPipeName(QStringLiteral("other"), &error));
}

// Messages come out whole and in order; control messages gather multi-packet
// messages and never reach the handler themselves.
TEST_F(PipeFixture, MessagesAndMultiPacketGathering)
{
    PipeTestServer server(dir.path(), QStringLiteral("pipe"));
    ASSERT_TRUE(connectTo(server));

    const QByteArray m631(631, 'a');
    const QByteArray m700(700, 'b');
    const QByteArray big(200000, 'c');
    // With its first byte set to 17 the message is no longer a control, so it arrives as ordinary
    // data.
    QByteArray notControl = PipeTestServer::control("STMB");
    notControl[0] = 17;
    const QList<QByteArray> sent = {m631, m700, PipeTestServer::control("STMB"), QByteArray(300, 'x'),
                              QByteArray(300, 'y'), QByteArray(32, 'z'), PipeTestServer::control("ETMB"),
                              PipeTestServer::control("STMB"), QByteArray(100, 'q'), PipeTestServer::control("XXXX"),
                              QByteArray(10, 'r'), notControl, QByteArray(), PipeTestServer::control("ETMB"), big};
    server.sendInBackground(sent);

    // The 300, 300 and 32 byte parts between STMB and ETMB arrive joined as one message. In the
    // second group the 100 q bytes before the unknown XXXX control never arrive, and everything
    // after it, including the empty message, arrives one by one.
    const QList<QByteArray> expected = {m631, m700, QByteArray(300, 'x') + QByteArray(300, 'y') + QByteArray(32, 'z'),
                                        QByteArray(10, 'r'), notControl, QByteArray(), big};
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() >= expected.size(); }));
    // One more event pass lets any surplus message arrive, so the exact count below also catches
    // extra deliveries.
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(received[i], expected[i]) << "message " << i;
    // The server confirms it wrote every packet, control messages included.
    EXPECT_EQ(server.waitSent(), sent.size());
    EXPECT_EQ(disconnects, 0);
}

// A burst is handled in bounded slices, each followed by a return to the event loop.
TEST_F(PipeFixture, BurstIsReadInSlicesAndInOrder)
{
    PipeTestServer server(dir.path(), QStringLiteral("pipe"));
    ASSERT_TRUE(connectTo(server));
    // Slices of ten messages mean 500 messages take at least 50 slices.
    client.setReadBatch(10, 0);
    const int total = 500;
    QList<QByteArray> sent;
    for (int i = 0; i < total; ++i)
        sent << QByteArray::number(i);
    server.sendInBackground(sent);

    // A zero-interval timer ticks once per event loop pass, so it counts the returns between
    // slices; 500 / 10 - 1 = 49 is the least expected.
    int timerTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerTicks; });
    ticker.start(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == total; }));
    // Every slice of ten let the event loop run other work in between.
    EXPECT_GE(timerTicks, total / 10 - 1);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(received[i], QByteArray::number(i));
}

TEST_F(PipeFixture, ServerHangUpDeliversWhatWasSentThenDisconnects)
{
    PipeTestServer server(dir.path(), QStringLiteral("pipe"));
    ASSERT_TRUE(connectTo(server));
    // Fewer than the pipe holds, all queued before the server hangs up.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(server.send(QByteArray(632, static_cast<char>('A' + i))));
    // After the hang-up, all eight queued messages must arrive first, then exactly one
    // pipeDisconnect and no pipeError.
    server.dropClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(received.size(), 8);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(client.Connected());

    // The same client connects again once the server takes clients.
    ASSERT_TRUE(connectTo(server));
    ASSERT_TRUE(server.send(QByteArray(632, 'z')));
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 9; }));
}

} // namespace
