/*
 * Supplies the bridge tests' message builders and socket probes, and the BridgeRig fixture that
 * runs the bridge and relay programs under one shared Wine host. Each test's SetUp gives it a
 * unique pipe name, a free TCP port and a fresh 32-byte key file. startBridge and startRelay pass
 * these on the command line so both programs meet on the same pipe, and each waits for a startup
 * line before returning. Every process the fixture starts is owned by it and killed in TearDown,
 * and the bridge's standard output gathers in m_bridgeLog for bridgeLogs to search.
 */
#include "bridgerig.h"

#include "common/testsupport.h"
#include "device/mobilerecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bridgerig {

namespace {

// One prefix for the whole program: booted on first use, stopped and removed at the end.
std::unique_ptr<WineHost> g_wine;

class WineEnvironment final : public ::testing::Environment
{
public:
    void TearDown() override { g_wine.reset(); }
};

// Registered at static initialization so Google Test calls TearDown once after every test has run,
// which destroys the host and with it the Wine prefix; the pointer itself is never read.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

WineHost& wine()
{
    // Created on first use, so the prefix boots inside the first test's SetUp, and a boot error
    // stays visible to each later SetUp.
    if (!g_wine)
        g_wine = std::make_unique<WineHost>();
    return *g_wine;
}

} // namespace

QByteArray record(int counter)
{
    TMobileRecord record;
    // For counter 5 the ID is "35276005000" followed by "1005", and RecTime grows by 1/86400 per
    // counter step.
    record.ID.assign(QByteArray("35276005000") + QByteArray::number(1000 + counter));
    record.MessageCounter = counter;
    record.RecTime = 46000.5 + counter / 86400.0;
    return record.toBytes();
}

QByteArray control(const char kind[4])
{
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint32>(16, bytes.data());
    // Bytes 0 to 3 hold the total length 16 little-endian, then the kind sits between two "MAGC"
    // fields; a kind of four characters keeps the size at 16.
    bytes.replace(4, 4, "MAGC").replace(8, 4, kind).replace(12, 4, "MAGC");
    return bytes;
}

QByteArray longMessage()
{
    QByteArray bytes(200003, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// A port nobody listens on now, from the system's free ones.
uint16_t freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 lets the system choose a free port, which getsockname reads back; the
    // socket is closed before returning so the bridge can bind that port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

QByteArray randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    // Eight 32-bit words fill the 32 bytes the bridge requires of a key.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    return key;
}

bool hasIpv6Loopback()
{
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // False when an IPv6 socket can't be made or ::1 can't be bound.
    const bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
        ::close(probe);
    return bound;
}

::testing::AssertionResult sameMessages(const QList<QByteArray>& received, const QList<QByteArray>& sent)
{
    // Pairs are compared up to the shorter list first, so a wrong message is named by index and
    // sizes; e.g. 3 received that match the first 3 of 4 sent give "3 messages received, 4 sent".
    for (qsizetype i = 0; i < std::min(received.size(), sent.size()); ++i) {
        if (received[i] != sent[i])
            return ::testing::AssertionFailure() << "message " << i << " differs: " << received[i].size()
                                                 << " bytes received, " << sent[i].size() << " sent";
    }
    if (received.size() != sent.size())
        return ::testing::AssertionFailure() << received.size() << " messages received, " << sent.size() << " sent";
    return ::testing::AssertionSuccess();
}

void BridgeRig::SetUp()
{
    ASSERT_TRUE(wine().error().isEmpty()) << wine().error().toStdString();
    // The pid separates concurrent test programs and the serial separates tests within one, so no
    // test meets another's pipe.
    static int serial = 0;
    m_pipe = QString("orvek-bridge-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    m_port = freePort();
    m_key = randomKey();
    m_keyPath = wine().folder() + "/" + m_pipe + ".key";
    testsupport::writeFileBytes(m_keyPath, m_key);
    // The key file is left readable and writable by its owner only.
    QFile::setPermissions(m_keyPath, QFile::ReadOwner | QFile::WriteOwner);
}

QString BridgeRig::windowsPath(const QString& path)
{
    // Wine's Z: drive maps the Unix root, so "/tmp/a.key" becomes "Z:\tmp\a.key";
    // toNativeSeparators leaves '/' on Linux, hence the replace.
    return "Z:" + QDir::toNativeSeparators(path).replace('/', '\\');
}

void BridgeRig::TearDown()
{
    for (auto& process : m_processes)
        stop(*process);
}

QString BridgeRig::scratchFolder()
{
    return wine().folder();
}

QProcess& BridgeRig::startProgram(const QString& exe, const QStringList& arguments)
{
    // Each QProcess lives behind a unique_ptr, so the returned reference stays valid as the vector
    // grows.
    m_processes.push_back(wine().start(exe, arguments));
    return *m_processes.back();
}

QProcess& BridgeRig::startBridge(const QStringList& options)
{
    // What an earlier bridge of the test wrote says nothing of this one.
    m_bridgeLog.clear();
    // m_bridge points at the newest bridge, which bridgeLogs reads.
    m_bridge = &startProgram("orvek-relay-bridge.exe", QStringList{"--pipe", m_pipe, "--port", QString::number(m_port),
                                                                   "--key", windowsPath(m_keyPath)}
                                                           + options);
    EXPECT_TRUE(bridgeLogs("listening on port"));
    return *m_bridge;
}

QProcess& BridgeRig::startRelay(const QList<QByteArray>& messages, const QStringList& options, const QString& program)
{
    QByteArray file;
    // Each message is written as its 4-byte little-endian length then its bytes, so an empty
    // message is just four zero bytes.
    for (const QByteArray& message : messages) {
        char length[4];
        qToLittleEndian<quint32>(quint32(message.size()), length);
        file += QByteArray(length, 4) + message;
    }
    // The process count makes each relay's file name distinct within a test.
    const QString path = wine().folder() + QString("/%1-%2.messages").arg(m_pipe).arg(m_processes.size());
    testsupport::writeFileBytes(path, file);
    QProcess& relay = startProgram(program, QStringList{"--pipe", m_pipe, "--messages", windowsPath(path)} + options);
    QByteArray seen;
    EXPECT_TRUE(waitForLine(relay, "listening", seen, StartMs)) << seen.toStdString();
    return relay;
}

::testing::AssertionResult BridgeRig::bridgeLogs(const QByteArray& text)
{
    // The search covers everything logged since startBridge, so text matched before matches again;
    // with no bridge started it fails at once.
    if (m_bridge && waitForLine(*m_bridge, text, m_bridgeLog, StartMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the bridge's log lacks \"" << text.toStdString() << "\":\n"
                                         << m_bridgeLog.toStdString();
}

} // namespace bridgerig
