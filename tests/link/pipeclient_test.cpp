/*
 * Tests the pipe client's name rules, its failures to connect and how it delivers messages.
 * WatchedClient counts what the client signals. PipeFixture adds a temporary pipe folder and a
 * one-shot connect to a PipeTestServer, while LinkCases runs the same cases over the local pipe,
 * IPv4 and IPv6 through a RelayRig. A server listens before the client connects, and connectTo
 * calls accept only after Connect, taking the client from the backlog. Bursts are sent from a
 * background thread while the test waits on the event loop, so sending and reading overlap.
 */
#include "link/pipeclient.h"

#include "common/testsupport.h"
#include "link/linktestserver.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A pipe client and what it has told: the messages, disconnects and errors.
struct WatchedClient
{
    // Filled only by the slots connected below, so each reflects what the client has signalled
    // since construction unless a test resets it.
    TPipeClient client;
    QList<QByteArray> received;
    int disconnects = 0;
    int errors = 0;

    // The signals are wired at construction, so the first connect of a test is already counted.
    WatchedClient()
    {
        QObject::connect(&client, &TPipeClient::pipeMessage, [this](const QByteArray& m) { received << m; });
        QObject::connect(&client, &TPipeClient::pipeDisconnect, [this] { ++disconnects; });
        QObject::connect(&client, &TPipeClient::pipeError, [this](int) { ++errors; });
    }
};

// Inheriting WatchedClient lets a test body use client and its counters directly.
struct PipeFixture : ::testing::Test, WatchedClient
{
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Pipes are looked up in this folder, which QTemporaryDir removes when the fixture ends,
        // so tests never share a pipe path.
        client.setPipeDir(dir.path());
    }

    // Short-circuits in order: a server that failed to bind, a rejected name or a failed Connect
    // each return false before accept is tried; the error text is dropped.
    bool connectTo(PipeTestServer& server)
    {
        QString error;
        return server.ok() && client.setPipeName(QStringLiteral("pipe"), &error) && client.Connect(0, true, &error)
            && server.accept();
    }
};

// The cases of a link, run over the local pipe and over the network link.
struct LinkCases : ::testing::TestWithParam<Transport>, WatchedClient
{
    QTemporaryDir dir;
    // GetParam is already usable in the constructor, so the rig is built for the transport this
    // instance runs over.
    RelayRig relays{GetParam(), dir.path()};

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The client is aimed only after the relay has started, so it points at the relay just made.
    std::unique_ptr<TestRelay> serve()
    {
        auto server = relays.start(QStringLiteral("pipe"));
        relays.aim(client);
        return server;
    }
};

// Names of 1 to 256 characters without a slash or backslash are accepted; empty, 257 characters
// and either separator are refused with one fixed message.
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
        // A known earlier name shows that a refused name leaves it in place, and an accepted one
        // replaces it.
        client.setPipeName(QStringLiteral("Before"));
        QString error;
        EXPECT_EQ(client.setPipeName(c.name, &error), c.ok) << c.name.toStdString();
        EXPECT_EQ(error, c.ok ? QString() : QStringLiteral("Invalid pipe name specified!"));
        EXPECT_EQ(client.PipeName(), c.ok ? c.name : QStringLiteral("Before"));
    }
}

TEST_F(PipeFixture, NoPipeYetIsASilentFailure)
{
    ASSERT_TRUE(client.setPipeName(QStringLiteral("absent")));
    // Preset so the check proves Connect clears the error text instead of leaving it untouched.
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(client.Connect(0, true, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(client.Connected());
}

// Another computer is reached only with a usable site key; the local one needs none.
TEST_F(PipeFixture, RemoteServerNeedsASiteKey)
{
    PipeTestServer server(dir.path(), QStringLiteral("pipe"));
    // 31 bytes, one short of the 32 that the error text asks for.
    testsupport::writeFileBytes(dir.filePath(QStringLiteral("short.key")), QByteArray(31, 'k'));
    QFile::setPermissions(dir.filePath(QStringLiteral("short.key")), QFile::ReadOwner | QFile::WriteOwner);
    // Each error is matched as a prefix, so text after it is allowed.
    struct Case { QString keyFile; QString error; };
    const Case cases[] = {
        {QString(), QStringLiteral("Не задан файл ключа площадки ([Server] KeyFile)")},
        {dir.filePath(QStringLiteral("none.key")), QStringLiteral("Не читается файл ключа площадки ") + dir.filePath(QStringLiteral("none.key"))},
        {dir.filePath(QStringLiteral("short.key")), QStringLiteral("Файл ключа площадки ") + dir.filePath(QStringLiteral("short.key")) + QStringLiteral(" не ключ: нужно ровно 32 байта")},
    };
    ASSERT_TRUE(client.setPipeName(QStringLiteral("pipe")));
    // Any name that is not local makes the link a network link, which needs a key file.
    ASSERT_TRUE(client.setServerName(QStringLiteral("relay-host-elsewhere")));
    EXPECT_TRUE(client.isNetworkLink());
    for (const Case& c : cases) {
        QString error;
        // setKeyFile refuses the file, and Connect then reports the same reason without
        // connecting.
        EXPECT_FALSE(client.setKeyFile(c.keyFile, &error));
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        error.clear();
        EXPECT_FALSE(client.Connect(0, true, &error));
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        EXPECT_FALSE(client.Connected());
    }

    // An empty name, LOCALHOST in any case and "." all mean the local pipe, where an empty key
    // file is accepted.
    for (const char* local : {"", "LOCALHOST", "."}) {
        ASSERT_TRUE(client.setServerName(QString::fromLatin1(local)));
        EXPECT_FALSE(client.isNetworkLink()) << local;
        EXPECT_TRUE(client.setKeyFile(QString()));
    }
    // The machine's own host name, upper-cased, also counts as local, so Connect reaches the pipe
    // server without a key.
    ASSERT_TRUE(client.setServerName(QSysInfo::machineHostName().toUpper()));
    QString error;
    EXPECT_TRUE(client.Connect(0, true, &error)) << error.toStdString();
}

// Nobody listening on the port is no error, as a pipe not there yet: the next tries go on quietly.
TEST_F(PipeFixture, NetworkLinkWithNobodyListeningFailsQuietly)
{
    QByteArray key;
    const QString keyPath = writeSiteKey(dir.path(), &key);
    // The probe binds a port and is destroyed at the closing brace, leaving a port where nobody
    // listens.
    quint16 port = 0;
    {
        LinkTestServer probe(key, Transport::Tcp4);
        port = probe.port();
    }
    ASSERT_TRUE(client.setPipeName(QStringLiteral("pipe")));
    ASSERT_TRUE(client.setServerName(QStringLiteral("127.0.0.1")));
    client.setPort(port);
    ASSERT_TRUE(client.setKeyFile(keyPath));
    // Each attempt fails with an empty error, yet errorString fills in later and no disconnect or
    // error signal fires.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString error;
        EXPECT_FALSE(client.Connect(0, true, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !client.errorString().isEmpty(); }));
    }
    EXPECT_EQ(disconnects + errors, 0);
    EXPECT_TRUE(client.errorString().contains(QStringLiteral("127.0.0.1"))) << client.errorString().toStdString();
}

TEST_F(PipeFixture, NamesAreFixedWhileConnected)
{
    PipeTestServer server(dir.path(), QStringLiteral("pipe"));
    ASSERT_TRUE(connectTo(server));
    QString error;
    EXPECT_FALSE(client.setPipeName(QStringLiteral("other"), &error));
    // Both setters are refused while connected, and work again after Disconnect.
    EXPECT_EQ(error, QStringLiteral("Cannot change property when client is connected!"));
    EXPECT_FALSE(client.setServerName(QStringLiteral("x"), &error));
    EXPECT_EQ(error, QStringLiteral("Cannot change property when client is connected!"));
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(client.setPipeName(QStringLiteral("other"), &error));
}

// Messages come out whole and in order; control messages gather multi-packet
// messages and never reach the handler themselves.
TEST_P(LinkCases, MessagesAndMultiPacketGathering)
{
    auto server = serve();
    ASSERT_TRUE(connectClient(client, *server, QStringLiteral("pipe")));

    const QByteArray m631(631, 'a');
    const QByteArray m700(700, 'b');
    const QByteArray big(200000, 'c');
    // The first byte of a control message changed from 16 to 17, so it is delivered as ordinary
    // data.
    QByteArray notControl = TestRelay::control("STMB");
    notControl[0] = 17;
    // Traced: x, y and z between STMB and ETMB gather into one 632-byte message; the unknown XXXX
    // control drops the 100 q bytes gathered so far, so r, notControl and the empty message arrive
    // alone and the stray ETMB is dropped.
    const QList<QByteArray> sent = {m631, m700, TestRelay::control("STMB"), QByteArray(300, 'x'),
                              QByteArray(300, 'y'), QByteArray(32, 'z'), TestRelay::control("ETMB"),
                              TestRelay::control("STMB"), QByteArray(100, 'q'), TestRelay::control("XXXX"),
                              QByteArray(10, 'r'), notControl, QByteArray(), TestRelay::control("ETMB"), big};
    server->sendInBackground(sent);

    const QList<QByteArray> expected = {m631, m700, QByteArray(300, 'x') + QByteArray(300, 'y') + QByteArray(32, 'z'),
                                        QByteArray(10, 'r'), notControl, QByteArray(), big};
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() >= expected.size(); }));
    // Runs once more after the wait so that a surplus message would show up in the size check.
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(received[i], expected[i]) << "message " << i;
    // Joins the sending thread; all 15 messages must have been sent.
    EXPECT_EQ(server->waitSent(), sent.size());
    EXPECT_EQ(disconnects, 0);
}

// A burst is handled in bounded slices, each followed by a return to the event loop.
TEST_P(LinkCases, BurstIsReadInSlicesAndInOrder)
{
    auto server = serve();
    ASSERT_TRUE(connectClient(client, *server, QStringLiteral("pipe")));
    // Ten messages per slice: 500 messages make 50 slices.
    client.setReadBatch(10, 0);
    const int total = 500;
    QList<QByteArray> sent;
    for (int i = 0; i < total; ++i)
        sent << QByteArray::number(i);
    server->sendInBackground(sent);

    int timerTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerTicks; });
    // A zero-interval timer ticks each time the event loop gets control, so 50 slices allow at
    // least 49 ticks between them.
    ticker.start(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == total; }));
    // Every slice of ten let the event loop run other work in between.
    EXPECT_GE(timerTicks, total / 10 - 1);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(received[i], QByteArray::number(i));
}

TEST_P(LinkCases, ServerHangUpDeliversWhatWasSentThenDisconnects)
{
    auto server = serve();
    ASSERT_TRUE(connectClient(client, *server, QStringLiteral("pipe")));
    // Fewer than the pipe holds, all queued before the server hangs up.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(server->send(QByteArray(632, static_cast<char>('A' + i))));
    // Waits for the sender and then closes, so all eight messages are queued before the hang-up.
    server->dropClient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(received.size(), 8);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(client.Connected());

    // The same client connects again once the server takes clients.
    ASSERT_TRUE(connectClient(client, *server, QStringLiteral("pipe")));
    ASSERT_TRUE(server->send(QByteArray(632, 'z')));
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 9; }));
    EXPECT_EQ(received.last(), QByteArray(632, 'z'));
}

// Each instance is named after its transport: Pipe, Tcp4 or Tcp6.
INSTANTIATE_TEST_SUITE_P(Transports, LinkCases, ::testing::Values(Transport::Pipe, Transport::Tcp4, Transport::Tcp6),
                         [](const ::testing::TestParamInfo<Transport>& info) { return transportName(info.param); });

} // namespace
