/*
 * Implements the two kinds of peers that serve drives. Both report loss the same way: a failed
 * send or a hang-up noticed during pause ends that connection, and false comes back once no
 * workstation is left, which ends the sending run and sends serve back to waiting for one.
 */
#include "peers.h"

#include "pipeserver.h"
#include "simshared.h"

#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool PipePeer::waitForOne()
{
    m_fd = acceptClient(m_listener, m_options);
    if (m_fd >= 0)
        note(m_options, QStringLiteral("workstation connected"));
    return m_fd >= 0;
}

bool PipePeer::send(const QByteArray& message)
{
    // drop always returns false, so a failed send closes the connection and reports it.
    return m_fd >= 0 && (sendMessage(m_fd, message) || drop());
}

bool PipePeer::pause(qint64 untilMs, const QElapsedTimer& clock)
{
    while (!stopRequested && m_fd >= 0) {
        const qint64 left = untilMs - clock.elapsed();
        if (left <= 0)
            return true;
        // POLLRDHUP lets a client's hang-up be seen while idle, in slices of at most 100 ms,
        // rather than only at the next send.
        pollfd p{m_fd, POLLRDHUP, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 100))) > 0
            && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
            return drop();
    }
    return m_fd >= 0;
}

bool PipePeer::drop()
{
    if (m_fd < 0)
        return false;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_fd = -1;
    // Quiet during a stop, so shutting down is not logged as a lost workstation.
    if (!stopRequested)
        note(m_options, QStringLiteral("workstation disconnected"));
    return false;
}

NetworkPeers::NetworkPeers(int listener, const QByteArray& key, const SimOptions& o)
    : m_options(o), m_server(listener, key, &stopRequested, [&o](const QString& text) { note(o, text); })
{
}

NetworkPeers::~NetworkPeers()
{
    for (auto& link : m_links)
        link->finish();
}

bool NetworkPeers::waitForOne()
{
    // Zero or less waits without a practical limit.
    const int waitMs = m_options.waitClient > 0 ? static_cast<int>(m_options.waitClient * 1000) : INT_MAX;
    if (!m_server.waitLinked(waitMs))
        return false;
    adopt();
    return !m_links.empty();
}

void NetworkPeers::adopt()
{
    for (auto& link : m_server.takeLinked()) {
        note(m_options, QStringLiteral("workstation connected"));
        m_links.push_back(std::move(link));
    }
}

bool NetworkPeers::send(const QByteArray& message)
{
    return each([&message](RelayEnd& link) { return link.send(message); });
}

bool NetworkPeers::pause(qint64 untilMs, const QElapsedTimer& clock)
{
    // Each link in turn, a short slice each, so that all keep their heartbeats.
    while (!stopRequested && clock.elapsed() < untilMs) {
        // Slices of at most 20 ms: with untilMs 1000 and the clock at 950, if each pass takes its
        // full slice they end at 970, 990 and 1000.
        const qint64 slice = std::min(untilMs, clock.elapsed() + 20);
        if (!each([&](RelayEnd& link) { return link.pause(slice, clock); }))
            return false;
    }
    return !m_links.empty();
}

bool NetworkPeers::each(const std::function<bool(RelayEnd&)>& step)
{
    for (auto it = m_links.begin(); it != m_links.end();) {
        if (step(**it)) {
            ++it;
            continue;
        }
        // The reason is read before finish ends the link.
        const QString reason = (*it)->reason();
        (*it)->finish();
        it = m_links.erase(it);
        if (!stopRequested)
            note(m_options, QStringLiteral("workstation disconnected")
                                + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    return !m_links.empty();
}
