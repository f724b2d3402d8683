/*
 * Runs the accept thread and the per-connection handshake threads behind LinkServer. Only the
 * acceptor thread touches m_handshakes until the destructor has joined it, while m_linked is
 * shared with the sender and guarded by m_mutex. A handshake thread sets its done flag as it ends,
 * so the acceptor joins and forgets it on its next turn.
 */
#include "linkserver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Handshakes run at once; further connections wait in the listen queue.
constexpr std::size_t MaxHandshakes = 32;
constexpr int PollSliceMs = 100;

} // namespace

LinkServer::LinkServer(int listener, const QByteArray& key, const volatile std::sig_atomic_t* stop, Note note)
    : m_listener(listener), m_key(key), m_stop(stop), m_note(std::move(note))
{
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LinkServer::~LinkServer()
{
    // The acceptor sees m_closing within one poll slice; every handshake thread is then joined
    // before the key is wiped, as they still read m_key.
    m_closing = true;
    m_acceptor.join();
    joinFinished(true);
    m_key.fill('\0');
}

void LinkServer::acceptLoop()
{
    while (!m_closing && !*m_stop) {
        joinFinished(false);
        // With MaxHandshakes running, accepting pauses for a slice and leaves new connections in
        // the listen queue.
        if (m_handshakes.size() >= MaxHandshakes) {
            ::poll(nullptr, 0, PollSliceMs);
            continue;
        }
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, PollSliceMs) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_handshakes.push_back({std::thread([this, fd, done] {
                                    shake(fd);
                                    *done = true;
                                }),
                                done});
    }
}

void LinkServer::shake(int fd)
{
    auto link = std::make_unique<RelayEnd>(fd, m_key, m_stop);
    if (!link->handshake()) {
        m_note(QStringLiteral("workstation refused: ") + link->reason());
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_linked.push_back(std::move(link));
}

void LinkServer::joinFinished(bool all)
{
    for (auto it = m_handshakes.begin(); it != m_handshakes.end();) {
        if (all || *it->done) {
            it->thread.join();
            it = m_handshakes.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::unique_ptr<RelayEnd>> LinkServer::takeLinked()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_linked, {});
}

bool LinkServer::waitLinked(int timeoutMs)
{
    // Checks in 100 ms slices, so the timeout is rounded up: with timeoutMs 250 the last check is
    // at 300. A stop returns false.
    for (int waited = 0; !*m_stop; waited += PollSliceMs) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_linked.empty())
                return true;
        }
        if (waited >= timeoutMs)
            return false;
        ::poll(nullptr, 0, PollSliceMs);
    }
    return false;
}
