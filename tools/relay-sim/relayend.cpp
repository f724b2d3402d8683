/*
 * Opens the TCP listener and runs the relay side of one authenticated link on a connected socket.
 * handshake swaps nonces and proofs of the shared key, derives a frame key per direction and
 * forgets the site key; after it, send and pause write frames while reading the workstation's
 * frames, sending heartbeats when due and ending on silence. Each failing step goes through fail,
 * which keeps the reason for reason() and returns false, and finish closes the link in order.
 */
#include "relayend.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often a stop request and the workstation's frames are looked at.
constexpr int PollSliceMs = 100;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

int listenTcp(int port, QString* error)
{
    const int on = 1;
    // Dual-stack first: IPV6_V6ONLY off lets the same socket take IPv4 peers as mapped addresses;
    // if any IPv6 step fails its error is dropped and IPv4 alone is tried.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int off = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0)
            return fd;
        ::close(fd);
    }
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = systemError();
        return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        *error = QStringLiteral("cannot serve port %1: %2").arg(port).arg(systemError());
        ::close(fd);
        return -1;
    }
    return fd;
}

RelayEnd::RelayEnd(int fd, const QByteArray& key, const volatile std::sig_atomic_t* stop,
                   const LinkWire::Timings& timings)
    : m_fd(fd), m_key(key), m_stop(stop), m_timings(timings)
{
    // Keepalive lets the kernel notice a dead peer; TCP_NODELAY sends each small frame at once
    // instead of holding it back.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Silence and heartbeat clocks run from construction, before any frame.
    m_lastReceived.start();
    m_lastSent.start();
    m_lastChecked.start();
}

RelayEnd::~RelayEnd()
{
    // The key bytes are overwritten before the buffer is released.
    m_key.fill('\0');
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
}

void RelayEnd::finish()
{
    constexpr int LingerMs = 3000;
    // A writer exists only after a completed handshake, and no end frame goes to a peer already
    // known to be closed.
    if (m_writer && m_peerOpen) {
        m_out = m_writer->endFrame(LinkWire::EndCause::Closing);
        writeAll(m_out);
    }
    ::shutdown(m_fd, SHUT_WR);
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (!*m_stop && clock.elapsed() < LingerMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, PollSliceMs) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
}

bool RelayEnd::fail(const QString& reason)
{
    // Always false, so callers can end with return fail(...).
    m_reason = reason;
    return false;
}

bool RelayEnd::readExactly(char* data, qsizetype size, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype got = 0;
    while (got < size) {
        if (*m_stop)
            return fail(QStringLiteral("stopped"));
        // Each poll waits at most 100 ms so a stop is seen: with timeoutMs 250 and 180 ms gone,
        // the wait is 70 ms. A timeoutMs of 0 or less fails before any read.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return fail(QStringLiteral("no proof of the key in time"));
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, PollSliceMs))) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, data + got, static_cast<size_t>(size - got), MSG_DONTWAIT);
        if (n == 0)
            return fail(QStringLiteral("the workstation closed during the handshake"));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return fail(systemError());
        }
        got += n;
    }
    return true;
}

bool RelayEnd::handshake()
{
    // A connection that does not prove the key at once holds its place for a short while only.
    QElapsedTimer started;
    started.start();
    QByteArray station(LinkWire::StationHelloSize, Qt::Uninitialized);
    // The greeting time bounds the whole handshake: the second read gets only what is left of it,
    // e.g. 3800 ms of 5000 after 1200 ms.
    if (!readExactly(station.data(), station.size(), m_timings.greetingMs))
        return false;
    if (!LinkWire::hasMagic(station))
        return fail(QStringLiteral("not the link's protocol"));
    const QByteArray stationNonce = station.mid(LinkWire::MagicSize);
    const QByteArray relayNonce = LinkWire::freshNonce();
    // Hello and the relay's proof go out in one write.
    if (!writeAll(LinkWire::hello(relayNonce) + LinkWire::relayProof(m_key, stationNonce, relayNonce)))
        return false;
    QByteArray proof(LinkWire::StationProofSize, Qt::Uninitialized);
    if (!readExactly(proof.data(), proof.size(), static_cast<int>(m_timings.greetingMs - started.elapsed())))
        return false;
    if (!LinkWire::sameTag(proof, LinkWire::stationProof(m_key, stationNonce, relayNonce)))
        return fail(QStringLiteral("the workstation does not hold the site key"));
    // Each direction gets its own key, derived from the site key and both nonces; the site key is
    // cleared right after.
    m_writer = std::make_unique<LinkWire::FrameWriter>(LinkWire::relayFrameKey(m_key, stationNonce, relayNonce));
    m_reader = std::make_unique<LinkWire::FrameReader>(LinkWire::stationFrameKey(m_key, stationNonce, relayNonce));
    m_key.fill('\0');
    // Silence is counted from the completed proof, not from the connection.
    m_lastReceived.start();
    m_out.clear();
    m_writer->append(m_out, LinkWire::FrameType::Heartbeat, {});
    return writeAll(m_out);
}

bool RelayEnd::writeAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT turns a
        // full buffer into EAGAIN instead of a block.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        // A reset or broken pipe means the workstation left and gives an empty reason; other
        // errors carry the system text.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return fail(errno == EPIPE || errno == ECONNRESET ? QString() : systemError());
        // The workstation reads slower than we send: wait, but keep listening to it.
        if (*m_stop)
            return fail(QStringLiteral("stopped"));
        pollfd p{m_fd, POLLOUT | POLLIN, 0};
        // While the buffer stays full the workstation's frames are still read, so its heartbeats
        // keep m_lastReceived fresh and only a real silence ends the wait.
        if (::poll(&p, 1, PollSliceMs) > 0 && (p.revents & POLLIN) != 0 && !takeIncoming())
            return false;
        if (m_lastReceived.elapsed() >= m_timings.silenceMs)
            return fail(QStringLiteral("the workstation is silent"));
    }
    m_lastSent.start();
    return true;
}

bool RelayEnd::takeIncoming()
{
    m_lastChecked.start();
    char buffer[4096];
    for (;;) {
        // Drains all that is available before parsing; a zero-length read is the peer's close.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) {
            // Marked closed so finish sends no end frame.
            m_peerOpen = false;
            return fail(QStringLiteral("the workstation closed the connection without an end frame"));
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                break;
            m_peerOpen = false;
            return fail(systemError());
        }
        m_reader->feed(QByteArrayView(buffer, n));
    }
    LinkWire::FrameType type{};
    QByteArray payload;
    QString reason;
    for (;;) {
        // Parses every complete frame buffered; a partial frame waits for the next feed.
        switch (m_reader->next(&type, &payload, &reason)) {
        case LinkWire::FrameReader::Result::NeedMore:
            return true;
        case LinkWire::FrameReader::Result::Refused:
            return fail(reason);
        case LinkWire::FrameReader::Result::Frame:
            // Only a frame whose tag checks out shows that the workstation is there.
            m_lastReceived.start();
            // An end frame gives an empty reason; the workstation may send only heartbeats, so any
            // other type ends the link.
            if (type == LinkWire::FrameType::End)
                return fail(QString());
            if (type != LinkWire::FrameType::Heartbeat)
                return fail(QStringLiteral("a message frame from the workstation"));
            break;
        }
    }
}

bool RelayEnd::heartbeatIfDue()
{
    // Each complete write restarts m_lastSent, so message traffic puts heartbeats off.
    if (m_lastSent.elapsed() < m_timings.heartbeatMs)
        return true;
    m_out.clear();
    m_writer->append(m_out, LinkWire::FrameType::Heartbeat, {});
    return writeAll(m_out);
}

bool RelayEnd::send(const QByteArray& message)
{
    // The workstation's heartbeats are read now and then, not before every message.
    if (m_lastChecked.elapsed() >= PollSliceMs) {
        // Reading and the silence check run at most once per 100 ms, so a fast stream of messages
        // does not pay a recv for each one.
        if (!takeIncoming())
            return false;
        if (m_lastReceived.elapsed() >= m_timings.silenceMs)
            return fail(QStringLiteral("the workstation is silent"));
    }
    m_out.clear();
    m_writer->append(m_out, LinkWire::FrameType::Message, message);
    return writeAll(m_out);
}

bool RelayEnd::pause(qint64 untilMs, const QElapsedTimer& clock)
{
    // A stop ends the wait with true, not false.
    while (!*m_stop) {
        const qint64 left = untilMs - clock.elapsed();
        if (left <= 0)
            return true;
        pollfd p{m_fd, POLLIN, 0};
        // Waits in slices of at most 100 ms, reading frames when any arrive, then checks silence
        // and sends a heartbeat if one is due.
        if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, PollSliceMs))) > 0 && !takeIncoming())
            return false;
        if (m_lastReceived.elapsed() >= m_timings.silenceMs)
            return fail(QStringLiteral("the workstation is silent"));
        if (!heartbeatIfDue())
            return false;
    }
    return true;
}
