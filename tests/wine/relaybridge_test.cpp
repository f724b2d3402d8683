// orvek-relay-bridge.exe under Wine, fed by the test relay serving a
// message-mode pipe, read over TCP by the workstation's end of the link.

#include "bridgerig.h"
#include "linkclient.h"

#include "common/testsupport.h"

#include <QFile>

namespace {

using namespace bridgerig;
using RelayBridge = BridgeRig;

TEST_F(RelayBridge, DeliversEveryMessageWholeOnceAndInOrder)
{
    const QList<QByteArray> sent{record(1), QByteArray(), record(2), longMessage(), control("STMB"), record(3),
                                 control("ETMB"), QByteArray(), QByteArray(), record(4)};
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

TEST_F(RelayBridge, TellsAWorkstationTheRelayIsAwayAndLinksOnceItIsBack)
{
    startBridge();
    // No relay yet: the bridge proves the key, then ends the attempt with an end
    // frame saying the relay's pipe is not open, and links nobody.
    LinkClient first;
    ASSERT_TRUE(first.connectTo(m_port));
    ASSERT_TRUE(first.handshake(m_key));
    QList<QByteArray> received;
    int heartbeats = 0;
    ASSERT_TRUE(first.messagesUntilClosed(received, StartMs, &heartbeats));
    EXPECT_EQ(first.endCause(), 1);
    EXPECT_EQ(heartbeats, 0) << "no link while the relay is away";
    EXPECT_TRUE(bridgeLogs("refused: the relay's pipe is not open"));

    const QList<QByteArray> before{record(10), QByteArray(), record(11)};
    QProcess& relay = startRelay(before);
    LinkClient second;
    ASSERT_TRUE(second.connectTo(m_port));
    ASSERT_TRUE(second.handshake(m_key));
    ASSERT_TRUE(second.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, before));
    EXPECT_EQ(second.endCause(), 0) << "the relay closed its pipe: an orderly end";
    ASSERT_TRUE(relay.waitForFinished(StartMs));

    // The relay comes back; the workstation connects again, over IPv6 this time
    // where the machine has it, and gets only what the relay sends now.
    const QList<QByteArray> after{record(20), longMessage(), QByteArray()};
    startRelay(after);
    LinkClient third;
    ASSERT_TRUE(third.connectTo(m_port, hasIpv6Loopback()));
    ASSERT_TRUE(third.handshake(m_key));
    received.clear();
    ASSERT_TRUE(third.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, after));
}

// A program that is not the relay serving the pipe's name (here a copy of the
// test relay under another file name) is refused: nothing it sends reaches a workstation.
TEST_F(RelayBridge, RefusesAPipeServedByAnotherProgram)
{
    const QString squatter = scratchFolder() + "/squatter.exe";
    QFile::remove(squatter);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEK_BIN_DIR "/testrelay.exe"), squatter));
    QProcess& bridge = startBridge({"--relay-exe", windowsPath(QStringLiteral(ORVEK_BIN_DIR "/testrelay.exe"))});
    QProcess& fake = startRelay({record(40), record(41)}, {"--repeat"}, squatter);

    LinkClient station;
    ASSERT_TRUE(station.connectTo(m_port));
    ASSERT_TRUE(station.handshake(m_key));
    QList<QByteArray> received;
    ASSERT_TRUE(station.messagesUntilClosed(received, StartMs));
    EXPECT_EQ(station.endCause(), 2);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(bridgeLogs("refused: the relay's pipe is served by another program"));
    EXPECT_TRUE(bridgeLogs("squatter.exe), not by the relay's program"));
    stop(fake);

    // The relay itself passes the same check.
    const QList<QByteArray> sent{record(42), QByteArray()};
    startRelay(sent, {"--repeat"});
    LinkClient linked;
    ASSERT_TRUE(linked.connectTo(m_port));
    ASSERT_TRUE(linked.handshake(m_key));
    received.clear();
    ASSERT_TRUE(linked.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, sent));

    // The relay's program under another account than the one named is refused too.
    stop(bridge);
    m_port = freePort();
    startBridge({"--relay-account", "SYSTEM"});
    LinkClient other;
    ASSERT_TRUE(other.connectTo(m_port));
    ASSERT_TRUE(other.handshake(m_key));
    received.clear();
    ASSERT_TRUE(other.messagesUntilClosed(received, StartMs));
    EXPECT_EQ(other.endCause(), 2);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(bridgeLogs("not under the relay's account SYSTEM"));
}

TEST_F(RelayBridge, StopsReadingThePipeWhileTheWorkstationLagsAndLosesNothing)
{
    // Far more than the socket buffers hold while nobody reads (some 4 MB here): the relay
    // can finish only as the workstation reads.
    QList<QByteArray> sent;
    for (int i = 0; i < 12; ++i)
        sent.append(QByteArray((1 << 20) - 16, static_cast<char>('a' + i % 26)) + QByteArray::number(i));
    startBridge();
    QProcess& relay = startRelay(sent, {"--buffer", "65536"});
    LinkClient station;
    ASSERT_TRUE(station.connectTo(m_port));
    ASSERT_TRUE(station.handshake(m_key));

    QByteArray relayOutput;
    EXPECT_TRUE(waitForLine(relay, "connected", relayOutput, StartMs));
    EXPECT_FALSE(waitForLine(relay, "sent", relayOutput, 3000)) << "the relay waits while the workstation lags";
    QList<QByteArray> received;
    ASSERT_TRUE(station.messagesUntilClosed(received, DeliveryMs));
    EXPECT_TRUE(sameMessages(received, sent));
    EXPECT_TRUE(waitForLine(relay, "sent 12", relayOutput, StartMs)) << relayOutput.toStdString();
}

TEST_F(RelayBridge, RefusesAWorkstationWithoutTheKey)
{
    const QList<QByteArray> sent{record(30), QByteArray(), record(31)};
    startBridge();
    QProcess& relay = startRelay(sent, {"--repeat"});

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

// Reads frames until the connection ends; how it ended.
LinkClient::Next framesUntilEnd(LinkClient& station)
{
    LinkClient::Frame frame;
    LinkClient::Next next = station.next(frame, StartMs);
    while (next == LinkClient::Next::Frame)
        next = station.next(frame, StartMs);
    return next;
}

TEST_F(RelayBridge, EndsALinkOnAForeignGreetingOrAChangedFrame)
{
    startBridge();
    // A relay with more to send than the sockets hold, so that each link stays up
    // until the workstation's bad frame ends it.
    QList<QByteArray> plenty;
    for (int i = 0; i < 8; ++i)
        plenty.append(QByteArray((1 << 20) - 16, 'p'));
    startRelay(plenty, {"--repeat"});
    LinkClient foreign;
    ASSERT_TRUE(foreign.connectTo(m_port));
    ASSERT_TRUE(foreign.sendRaw(QByteArray("GET / HTTP/1.1\r\nHost: relay\r\n\r\n").leftJustified(40, ' ')));
    LinkClient::Frame frame;
    EXPECT_EQ(foreign.next(frame, StartMs), LinkClient::Next::Closed);
    EXPECT_TRUE(bridgeLogs("refused: not a workstation of this link (wrong greeting)"));

    // A heartbeat changed on the way, and one sent twice: each ends the link.
    for (const bool replay : {false, true}) {
        LinkClient station;
        ASSERT_TRUE(station.connectTo(m_port));
        ASSERT_TRUE(station.handshake(m_key));
        QByteArray beat = station.heartbeat();
        if (replay)
            ASSERT_TRUE(station.sendRaw(beat));
        else
            beat[10] = static_cast<char>(beat[10] ^ 1);
        ASSERT_TRUE(station.sendRaw(beat));
        EXPECT_EQ(framesUntilEnd(station), LinkClient::Next::Closed) << (replay ? "replayed" : "changed");
    }
    EXPECT_TRUE(bridgeLogs("refused: a frame with a wrong tag"));

    // A heartbeat with a payload is refused from its header, before the payload comes.
    LinkClient stuffer;
    ASSERT_TRUE(stuffer.connectTo(m_port));
    ASSERT_TRUE(stuffer.handshake(m_key));
    ASSERT_TRUE(stuffer.sendRaw(QByteArray("\x01\x00\x00\x10\x00", 5)));
    EXPECT_EQ(framesUntilEnd(stuffer), LinkClient::Next::Closed);
    EXPECT_TRUE(bridgeLogs("refused: a heartbeat with a payload of 4096 bytes"));
}

// The key is exactly 32 bytes at the bridge as at the workstation.
TEST_F(RelayBridge, RefusesKeyFilesOfAnotherSize)
{
    for (const int size : {0, 31, 33, 64}) {
        const QString path = scratchFolder() + QString("/size-%1.key").arg(size);
        testsupport::writeFileBytes(path, QByteArray(size, 'k'));
        QProcess& bridge = startProgram("orvek-relay-bridge.exe", {"--pipe", m_pipe, "--port", QString::number(m_port),
                                                                   "--key", windowsPath(path)});
        QByteArray log;
        EXPECT_TRUE(waitForLine(bridge, "is not a site key (exactly 32 bytes", log, StartMs)) << size << log.toStdString();
        ASSERT_TRUE(bridge.waitForFinished(StartMs));
        EXPECT_EQ(bridge.exitCode(), 1) << size;
    }
}

} // namespace
