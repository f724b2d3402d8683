#include "link/pipeclient.h"

#include "common/testsupport.h"
#include "link/linktestserver.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// relay-sim's end of the network link serves several workstations at once:
// idle connections delay nobody, and each linked workstation gets every record.
namespace {

// A TCP connection to the loopback port that the test drives by hand.
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Proves the key on fd as a workstation does; the frame writer of its direction.
std::unique_ptr<LinkWire::FrameWriter> proveKey(int fd, const QByteArray& key)
{
    const QByteArray nonce = LinkWire::freshNonce();
    const QByteArray hello = LinkWire::hello(nonce);
    if (::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) != hello.size())
        return nullptr;
    QByteArray reply(LinkWire::RelayHelloSize, '\0');
    if (::recv(fd, reply.data(), size_t(reply.size()), MSG_WAITALL) != reply.size())
        return nullptr;
    const QByteArray relayNonce = reply.mid(LinkWire::MagicSize, LinkWire::NonceSize);
    const QByteArray proof = LinkWire::stationProof(key, nonce, relayNonce);
    ::send(fd, proof.constData(), size_t(proof.size()), MSG_NOSIGNAL);
    return std::make_unique<LinkWire::FrameWriter>(LinkWire::stationFrameKey(key, nonce, relayNonce));
}

TEST(RelaySimLink, ServesSeveralWorkstationsWhileIdleConnectionsWait)
{
    QTemporaryDir dir;
    QByteArray key;
    const QString keyPath = writeSiteKey(dir.path(), &key);
    quint16 port = 0;
    {
        LinkTestServer probe(key, Transport::Tcp4);
        port = probe.port();
    }
    QProcess sim;
    sim.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
              {QStringLiteral("--listen"), QString::number(port), QStringLiteral("--key"), keyPath, QStringLiteral("--rows"),
               QStringLiteral("1"), QStringLiteral("--cols"), QStringLiteral("1"), QStringLiteral("--rate"),
               QStringLiteral("20")});
    ASSERT_TRUE(sim.waitForStarted());
    int idle[3] = {-1, -1, -1};
    ASSERT_TRUE(testsupport::waitUntil([&] { return (idle[0] = connectLoopback(port)) >= 0; }, 10000));
    idle[1] = connectLoopback(port);
    idle[2] = connectLoopback(port);

    // Two workstations link while the idle connections still hold theirs.
    TPipeClient first;
    TPipeClient second;
    int firstCount = 0;
    int secondCount = 0;
    QObject::connect(&first, &TPipeClient::pipeMessage, [&] { ++firstCount; });
    QObject::connect(&second, &TPipeClient::pipeMessage, [&] { ++secondCount; });
    for (TPipeClient* client : {&first, &second}) {
        ASSERT_TRUE(client->setPipeName(QStringLiteral("pipe")));
        ASSERT_TRUE(client->setServerName(QStringLiteral("127.0.0.1")));
        client->setPort(port);
        ASSERT_TRUE(client->setKeyFile(keyPath));
        client->Connect();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return firstCount >= 3 && secondCount >= 3; }, 10000));

    // A workstation sending a heartbeat with a payload is refused from its header.
    const int stuffer = connectLoopback(port);
    ASSERT_TRUE(proveKey(stuffer, key));
    ::send(stuffer, "\x01\x00\x00\x10\x00", 5, MSG_NOSIGNAL);
    QByteArray notes;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (notes += sim.readAllStandardError()).contains("Проверочный кадр канала с содержимым (4096 байт)"); },
        10000))
        << notes.toStdString();

    // The idle connections are let go after the greeting deadline; the links stay.
    for (const int fd : idle) {
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    ::close(stuffer);
    const int before = secondCount;
    ASSERT_TRUE(testsupport::waitUntil([&] { return secondCount > before; }, 5000));
    EXPECT_TRUE(first.Connected() && second.Connected());
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
}

} // namespace
