#pragma once

#include "common/testsupport.h"
#include "link/pipeclient.h"
#include "link/pipeclienttestserver.h"
#include "link/linkwire.h"
#include "link/testrelay.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The relay's end of the network link for tests: a real TCP socket on the
// loopback address that speaks the wire format with the key it is given. A
// wrong key makes a relay the workstation must refuse; rawFrame and sendRaw
// let a test change, replay, reorder or inject frames.
class LinkTestServer final : public TestRelay
{
public:
    // Port 0 takes a free one; a given port is taken again after a restart.
    LinkTestServer(const QByteArray& key, Transport family, quint16 port = 0) : m_key(key)
    {
        const bool v6 = family == Transport::Tcp6;
        m_listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(port);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(port);
            length = sizeof *a;
        }
        m_ok = ::bind(m_listener, reinterpret_cast<sockaddr*>(&storage), length) == 0 && ::listen(m_listener, 4) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&storage), &length) == 0;
        m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ~LinkTestServer() override
    {
        dropClient();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    LinkTestServer(const LinkTestServer&) = delete;
    LinkTestServer& operator=(const LinkTestServer&) = delete;

    bool ok() const override { return m_ok; }
    quint16 port() const { return m_port; }

    // Accepts and proves the key on a thread while this one runs the event
    // loop, since the workstation's end of the handshake runs there.
    bool accept(int timeoutMs = 5000) override
    {
        dropClient();
        std::atomic<bool> done{false};
        bool proved = false;
        std::thread worker([&] {
            proved = acceptAndProve(timeoutMs);
            done = true;
        });
        testsupport::waitUntil([&] { return done.load(); }, timeoutMs + 1000);
        worker.join();
        return proved;
    }

    bool send(const QByteArray& message) override { return sendRaw(rawFrame(LinkWire::FrameType::Message, message)); }

    // The next frame as the relay end makes it (its number is used up).
    QByteArray rawFrame(LinkWire::FrameType type, const QByteArray& payload) { return m_writer->frame(type, payload); }

    // The first frame the relay end sent, as it went over the wire.
    QByteArray firstFrame() const { return m_firstFrame; }

    bool sendRaw(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_client, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // An orderly end: the end frame, then our side shut first, so that every
    // frame sent arrives before the end.
    void dropClient() override
    {
        if (m_client >= 0 && m_writer)
            sendRaw(m_writer->endFrame(LinkWire::EndCause::Closing));
        cut();
    }

    // Ends the connection without an end frame, as a link cut on the way does.
    void cut()
    {
        waitSent();
        if (m_client >= 0) {
            ::shutdown(m_client, SHUT_WR);
            ::close(m_client);
            m_client = -1;
        }
        m_writer.reset();
    }

    // The relay end proves the key and then sends firstFrame instead of its
    // first heartbeat (an end frame saying the relay's pipe is absent, say).
    void setFirstFrame(std::function<QByteArray(LinkWire::FrameWriter&)> first) { m_makeFirst = std::move(first); }

    // True once the workstation has closed its end; looks without waiting.
    bool peerClosed()
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(m_client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false;
        }
    }

private:
    bool readExactly(char* data, qsizetype size, int timeoutMs)
    {
        qsizetype got = 0;
        while (got < size) {
            pollfd p{m_client, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            const ssize_t n = ::recv(m_client, data + got, static_cast<size_t>(size - got), 0);
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }

    bool acceptAndProve(int timeoutMs)
    {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_client < 0)
            return false;
        QByteArray station(LinkWire::StationHelloSize, '\0');
        if (!readExactly(station.data(), station.size(), timeoutMs) || !LinkWire::hasMagic(station))
            return false;
        const QByteArray stationNonce = station.mid(LinkWire::MagicSize);
        const QByteArray relayNonce = LinkWire::freshNonce();
        if (!sendRaw(LinkWire::hello(relayNonce) + LinkWire::relayProof(m_key, stationNonce, relayNonce)))
            return false;
        QByteArray proof(LinkWire::StationProofSize, '\0');
        if (!readExactly(proof.data(), proof.size(), timeoutMs)
            || proof != LinkWire::stationProof(m_key, stationNonce, relayNonce))
            return false;
        m_writer = std::make_unique<LinkWire::FrameWriter>(LinkWire::relayFrameKey(m_key, stationNonce, relayNonce));
        m_firstFrame = m_makeFirst ? m_makeFirst(*m_writer) : rawFrame(LinkWire::FrameType::Heartbeat, {});
        return sendRaw(m_firstFrame);
    }

    QByteArray m_key;
    int m_listener = -1;
    int m_client = -1;
    quint16 m_port = 0;
    bool m_ok = false;
    std::unique_ptr<LinkWire::FrameWriter> m_writer;
    QByteArray m_firstFrame;
    std::function<QByteArray(LinkWire::FrameWriter&)> m_makeFirst;
};

// A site key file in a folder, and its bytes.
inline QString writeSiteKey(const QString& dir, QByteArray* key)
{
    const QString path = dir + QStringLiteral("/site.key");
    QString error;
    if (!QFile::exists(path))
        LinkWire::writeNewKeyFile(path, &error);
    LinkWire::readKeyFile(path, key, &error);
    return path;
}

// The relays of one transport for a test's folder: the pipe there, or the
// network link on a loopback port (the same one after a restart) with the
// folder's site key.
struct RelayRig
{
    Transport transport = Transport::Pipe;
    QString dir;
    QByteArray key;
    QString keyPath;
    quint16 port = 0;

    // The site key goes to keyFolder, the pipe folder's when none is given.
    RelayRig(Transport t, const QString& folder, const QString& keyFolder = QString()) : transport(t), dir(folder)
    {
        keyPath = writeSiteKey(keyFolder.isEmpty() ? dir : keyFolder, &key);
    }

    std::unique_ptr<TestRelay> start(const QString& pipeName)
    {
        if (transport == Transport::Pipe)
            return std::make_unique<PipeTestServer>(dir, pipeName);
        auto server = std::make_unique<LinkTestServer>(key, transport, port);
        port = server->port();
        return server;
    }

    QString serverName() const { return serverNameFor(transport); }

    // Points a client at the relays: the pipe folder, or the server, port and key.
    void aim(TPipeClient& client) const
    {
        client.setPipeDir(dir);
        client.setServerName(serverName());
        client.setPort(port);
        client.setKeyFile(keyPath);
    }
};

// Connects the client to a relay that is listening and waits for the link.
inline bool connectClient(TPipeClient& client, TestRelay& server, const QString& pipeName)
{
    QString error;
    if (!server.ok() || !client.setPipeName(pipeName, &error))
        return false;
    client.Connect(0, true, &error);
    return error.isEmpty() && server.accept() && testsupport::waitUntil([&] { return client.Connected(); });
}
