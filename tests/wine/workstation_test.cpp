// The workstation's own pipe client on the network link, fed through
// orvek-relay-bridge.exe under Wine by the test relay serving a message-mode pipe.

#include "bridgerig.h"

#include "common/testsupport.h"
#include "link/pipeclient.h"

#include <QFile>

namespace {

using namespace bridgerig;
using WorkstationThroughBridge = BridgeRig;

// What a pipe client hears until its link ends.
struct Heard
{
    explicit Heard(TPipeClient& client)
    {
        QObject::connect(&client, &TPipeClient::pipeConnected, [this] { up = true; });
        QObject::connect(&client, &TPipeClient::pipeMessage, [this](const QByteArray& message) { messages.append(message); });
        QObject::connect(&client, &TPipeClient::pipeDisconnect, [this] { ended = true; });
    }
    bool up = false;
    bool ended = false;
    QList<QByteArray> messages;
};

void pointAt(TPipeClient& client, const QString& pipe, uint16_t port, const QString& keyPath)
{
    ASSERT_TRUE(client.setPipeName(pipe));
    ASSERT_TRUE(client.setServerName("127.0.0.1"));
    client.setPort(port);
    QString error;
    ASSERT_TRUE(client.setKeyFile(keyPath, &error)) << error.toStdString();
}

TEST_F(WorkstationThroughBridge, ReceivesEveryMessageWholeAndOnce)
{
    const QList<QByteArray> sent{record(1), QByteArray(), record(2), control("STMB"), longMessage(), record(3),
                                 control("ETMB"), QByteArray(), record(4)};
    startBridge();
    startRelay(sent);

    TPipeClient client;
    pointAt(client, m_pipe, m_port, m_keyPath);
    Heard heard(client);
    client.Connect();
    ASSERT_TRUE(testsupport::waitUntil([&] { return heard.ended; }, DeliveryMs));

    EXPECT_TRUE(heard.up);
    // A multi-packet message arrives gathered into one, as from a local pipe.
    EXPECT_TRUE(sameMessages(heard.messages, {record(1), QByteArray(), record(2), longMessage() + record(3),
                                               QByteArray(), record(4)}));
}

// Keys that differ fail the attempt with its reason, as a pipe that cannot be
// opened: the workstation shows "Не соединяется по Pipe" and gets nothing.
TEST_F(WorkstationThroughBridge, AWorkstationWithAnotherKeyGetsNothing)
{
    startBridge();
    startRelay({record(5), QByteArray(), record(6)}, {"--repeat"});
    const QString otherKey = m_keyPath + ".other";
    testsupport::writeFileBytes(otherKey, randomKey());
    QFile::setPermissions(otherKey, QFile::ReadOwner | QFile::WriteOwner);

    TPipeClient client;
    pointAt(client, m_pipe, m_port, otherKey);
    Heard heard(client);
    client.Connect();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !client.errorString().isEmpty(); }, DeliveryMs));
    QString error;
    EXPECT_FALSE(client.Connect(0, true, &error));
    EXPECT_EQ(error, QString("Сервер канала 127.0.0.1 не подтвердил ключ площадки: ключи рабочего места и сервера "
                             "канала различаются"));
    EXPECT_FALSE(heard.up || heard.ended);
    EXPECT_TRUE(heard.messages.isEmpty());
}

// With the bridge up and the relay away the workstation hears nothing, as
// from a local pipe that is not there, and links once the relay serves.
TEST_F(WorkstationThroughBridge, ARelayThatIsAwayIsQuietAsAnAbsentPipe)
{
    startBridge();
    TPipeClient client;
    pointAt(client, m_pipe, m_port, m_keyPath);
    Heard heard(client);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString error;
        EXPECT_FALSE(client.Connect(0, true, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return client.errorString().startsWith("Канал ретранслятора не открыт"); }, DeliveryMs));
    }
    EXPECT_FALSE(heard.up || heard.ended);
    EXPECT_TRUE(bridgeLogs("refused: the relay's pipe is not open"));

    startRelay({record(7)});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            if (!heard.up)
                client.Connect();
            return heard.ended;
        },
        DeliveryMs));
    EXPECT_TRUE(heard.up);
    EXPECT_TRUE(sameMessages(heard.messages, {record(7)}));
}

} // namespace
