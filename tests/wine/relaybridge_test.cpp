// orvek-relay-bridge.exe under Wine, fed by the test relay serving a
// message-mode pipe, read over TCP by the workstation's end of the link.

#include "linkclient.h"
#include "winehost.h"

#include "common/testsupport.h"
#include "device/mobilerecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int StartMs = 60000;
constexpr int DeliveryMs = 60000;

QByteArray record(int counter)
{
    TMobileRecord record;
    record.ID.assign(QByteArray("35276005000") + QByteArray::number(1000 + counter));
    record.MessageCounter = counter;
    record.RecTime = 46000.5 + counter / 86400.0;
    return record.toBytes();
}

// A multi-packet message's control message, as the relay sends it.
QByteArray control(const char kind[4])
{
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint32>(16, bytes.data());
    bytes.replace(4, 4, "MAGC").replace(8, 4, kind).replace(12, 4, "MAGC");
    return bytes;
}

// Far longer than the pipe's buffer and the bridge's read chunk.
QByteArray longMessage()
{
    QByteArray bytes(200003, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

QByteArray randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    return key;
}

// A port nobody listens on now, from the system's free ones.
uint16_t freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Each message whole, once and in order; a difference is named, not printed whole.
::testing::AssertionResult sameMessages(const QList<QByteArray>& received, const QList<QByteArray>& sent)
{
    for (qsizetype i = 0; i < std::min(received.size(), sent.size()); ++i) {
        if (received[i] != sent[i])
            return ::testing::AssertionFailure() << "message " << i << " differs: " << received[i].size()
                                                 << " bytes received, " << sent[i].size() << " sent";
    }
    if (received.size() != sent.size())
        return ::testing::AssertionFailure() << received.size() << " messages received, " << sent.size() << " sent";
    return ::testing::AssertionSuccess();
}

QString windowsPath(const QString& path)
{
    return "Z:" + QDir::toNativeSeparators(path).replace('/', '\\');
}

class RelayBridge : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_wine = new WineHost; }
    static void TearDownTestSuite()
    {
        delete s_wine;
        s_wine = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_wine->error().isEmpty()) << s_wine->error().toStdString();
        static int serial = 0;
        m_pipe = QString("orvek-bridge-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        m_port = freePort();
        m_key = randomKey();
        m_keyPath = s_wine->folder() + "/" + m_pipe + ".key";
        testsupport::writeFileBytes(m_keyPath, m_key);
    }

    void TearDown() override
    {
        for (auto& process : m_processes)
            stop(*process);
    }

    QProcess& startBridge()
    {
        m_processes.push_back(s_wine->start("orvek-relay-bridge.exe",
                                            {"--pipe", m_pipe, "--port", QString::number(m_port), "--key",
                                             windowsPath(m_keyPath)}));
        m_bridge = m_processes.back().get();
        EXPECT_TRUE(waitForLine(*m_bridge, "listening on port", m_bridgeLog, StartMs)) << m_bridgeLog.toStdString();
        return *m_bridge;
    }

    // The test relay serving the messages; repeat serves them to every client in turn.
    QProcess& startRelay(const QList<QByteArray>& messages, bool repeat = false)
    {
        QByteArray file;
        for (const QByteArray& message : messages) {
            char length[4];
            qToLittleEndian<quint32>(quint32(message.size()), length);
            file += QByteArray(length, 4) + message;
        }
        const QString path = s_wine->folder() + QString("/%1-%2.messages").arg(m_pipe).arg(m_processes.size());
        testsupport::writeFileBytes(path, file);
        QStringList arguments{"--pipe", m_pipe, "--messages", windowsPath(path)};
        if (repeat)
            arguments << "--repeat";
        m_processes.push_back(s_wine->start("testrelay.exe", arguments));
        QByteArray seen;
        EXPECT_TRUE(waitForLine(*m_processes.back(), "listening", seen, StartMs)) << seen.toStdString();
        return *m_processes.back();
    }

    // True once the bridge has logged a line holding text.
    ::testing::AssertionResult bridgeLogs(const QByteArray& text)
    {
        if (waitForLine(*m_bridge, text, m_bridgeLog, StartMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the bridge's log lacks \"" << text.toStdString() << "\":\n"
                                             << m_bridgeLog.toStdString();
    }

    static WineHost* s_wine;
    QString m_pipe;
    uint16_t m_port = 0;
    QByteArray m_key;
    QString m_keyPath;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess* m_bridge = nullptr;
    QByteArray m_bridgeLog;
};

WineHost* RelayBridge::s_wine = nullptr;

TEST_F(RelayBridge, DeliversEveryMessageWholeOnceAndInOrder)
{
    const QList<QByteArray> sent{record(1), QByteArray(), record(2), longMessage(), control("BEGN"), record(3),
                                 control("END_"), QByteArray(), QByteArray(), record(4)};
    startBridge();
    QProcess& relay = startRelay(sent);

    LinkClient station;
    ASSERT_TRUE(station.connectTo(m_port));
    ASSERT_TRUE(station.handshake(m_key));
    QList<QByteArray> received;
    int heartbeats = 0;
    ASSERT_TRUE(station.messagesUntilClosed(received, DeliveryMs, &heartbeats));

    EXPECT_TRUE(sameMessages(received, sent));
    EXPECT_GE(heartbeats, 1) << "the first frame tells the workstation its proof was taken";
    QByteArray relayOutput;
    EXPECT_TRUE(waitForLine(relay, "sent 10", relayOutput, StartMs)) << relayOutput.toStdString();
    EXPECT_TRUE(bridgeLogs("opened the relay's pipe"));
    EXPECT_TRUE(bridgeLogs("the relay closed the pipe; ending the connection"));
}

TEST_F(RelayBridge, WaitsForTheRelayAndReconnectsWhenItRestarts)
{
    startBridge();
    LinkClient first;
    ASSERT_TRUE(first.connectTo(m_port));
    ASSERT_TRUE(first.handshake(m_key));
    // No relay yet: the link stays up on heartbeats while the bridge tries the pipe.
    LinkClient::Frame frame;
    ASSERT_EQ(first.next(frame, StartMs), LinkClient::Next::Frame);
    ASSERT_EQ(first.next(frame, 8000), LinkClient::Next::Frame);
    EXPECT_EQ(frame.type, 1);
    EXPECT_TRUE(bridgeLogs("waiting for the relay's pipe"));

    const QList<QByteArray> before{record(10), QByteArray(), record(11)};
    QProcess& relay = startRelay(before);
    QList<QByteArray> received;
    ASSERT_TRUE(first.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, before));
    ASSERT_TRUE(relay.waitForFinished(StartMs));

    // The relay comes back; the workstation connects again and gets only what it sends now.
    const QList<QByteArray> after{record(20), longMessage(), QByteArray()};
    startRelay(after);
    LinkClient second;
    ASSERT_TRUE(second.connectTo(m_port));
    ASSERT_TRUE(second.handshake(m_key));
    received.clear();
    ASSERT_TRUE(second.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, after));
}

TEST_F(RelayBridge, StopsReadingThePipeWhileTheWorkstationLagsAndLosesNothing)
{
    // Far more than the socket buffers hold: the relay can finish only as the workstation reads.
    QList<QByteArray> sent;
    for (int i = 0; i < 24; ++i)
        sent.append(QByteArray(1 << 20, static_cast<char>('a' + i % 26)) + QByteArray::number(i));
    startBridge();
    QProcess& relay = startRelay(sent);
    LinkClient station;
    ASSERT_TRUE(station.connectTo(m_port));
    ASSERT_TRUE(station.handshake(m_key));

    QByteArray relayOutput;
    EXPECT_TRUE(waitForLine(relay, "connected", relayOutput, StartMs));
    EXPECT_FALSE(waitForLine(relay, "sent", relayOutput, 3000)) << "the relay waits while the workstation lags";
    QList<QByteArray> received;
    ASSERT_TRUE(station.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, sent));
    EXPECT_TRUE(waitForLine(relay, "sent 24", relayOutput, StartMs)) << relayOutput.toStdString();
}

TEST_F(RelayBridge, RefusesAWorkstationWithoutTheKey)
{
    const QList<QByteArray> sent{record(30), QByteArray(), record(31)};
    startBridge();
    QProcess& relay = startRelay(sent, true);

    LinkClient stranger;
    ASSERT_TRUE(stranger.connectTo(m_port));
    EXPECT_FALSE(stranger.handshake(randomKey())) << "the bridge proves a key the stranger lacks";
    LinkClient::Frame frame;
    EXPECT_EQ(stranger.next(frame, StartMs), LinkClient::Next::Closed) << "nothing is delivered";

    // The bridge goes on serving, and the relay saw no client for the stranger.
    LinkClient station;
    ASSERT_TRUE(station.connectTo(m_port));
    ASSERT_TRUE(station.handshake(m_key));
    QList<QByteArray> received;
    ASSERT_TRUE(station.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, sent));
    QByteArray relayOutput;
    ASSERT_TRUE(waitForLine(relay, "sent 3", relayOutput, StartMs));
    EXPECT_EQ(relayOutput.count("connected"), 1) << relayOutput.toStdString();

    EXPECT_TRUE(bridgeLogs("refused: the workstation does not hold the site key"));
    EXPECT_TRUE(bridgeLogs("the relay closed the pipe"));
    EXPECT_FALSE(m_bridgeLog.contains(m_key) || m_bridgeLog.contains(m_key.toHex())
                 || m_bridgeLog.contains(m_key.toBase64()))
        << "the key never reaches the log";
}

} // namespace
