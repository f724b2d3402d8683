/*
 * Relays bytes, on a background thread that polls every 50 ms, between each accepted loopback
 * connection and a new connection to the target port. The test thread steers it through atomics
 * (stall, stop, the lost count) and through a mutex-guarded text and countdown. That text and
 * countdown make the proxy drop a server answer by closing both ends of that link.
 */
#include "tcpproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

TcpProxy::TcpProxy(int listenPort, int targetPort) : m_target(targetPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(listenPort);
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0) {
        ::close(m_listener);
        // A failed bind or listen leaves -1, so listening() reports false and no thread is
        // started.
        m_listener = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    // run() checks m_stop between polls of at most 50 ms. The listener is closed only after the
    // join, since run() polls it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void TcpProxy::loseReplyTo(const std::string& text, int times)
{
    std::lock_guard lock(m_mutex);
    m_loseText = text;
    m_loseTimes = times;
}

bool TcpProxy::losesReplyOf(const char* data, size_t n)
{
    std::lock_guard lock(m_mutex);
    // Matches only within one read's bytes; each match uses up one of the times.
    if (m_loseTimes <= 0 || std::string_view(data, n).find(m_loseText) == std::string_view::npos)
        return false;
    --m_loseTimes;
    return true;
}

void TcpProxy::run()
{
    struct Pair
    {
        int client;
        int server;
        bool loseReply = false;   // the client's statement is on its way: its answer is not carried
    };
    std::vector<Pair> pairs;
    while (!m_stop) {
        // Slot 0 is the listener, and pair i takes slots 1+2i and 2+2i, which the read loop
        // indexes by.
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        const bool carry = !m_stalled;
        for (const auto& [client, server, lose] : pairs) {
            // poll() passes over negative descriptors: a stalled link reads nothing.
            fds.push_back({carry ? client : -1, POLLIN, 0});
            fds.push_back({carry ? server : -1, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        std::vector<Pair> open;
        for (size_t i = 0; i < pairs.size(); ++i) {
            auto& [client, server, loseReply] = pairs[i];
            bool closed = false;
            for (const auto& [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
                const pollfd& fd = fds[1 + 2 * i + (from == client ? 0 : 1)];
                if (closed || !(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[16384];
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                // After a matched statement, the server's next answer is dropped: both sockets
                // close and, if bytes came, m_lost rises. With loseReplyTo("COMMIT", 2) the server
                // has committed, yet the client sees its link end, twice.
                closed = n <= 0 || (from == server && loseReply);
                if (closed && n > 0)
                    ++m_lost;
                if (!closed && from == client && losesReplyOf(buffer, static_cast<size_t>(n)))
                    loseReply = true;
                for (ssize_t sent = 0; !closed && sent < n;) {
                    // Loops over partial sends. MSG_NOSIGNAL makes a closed peer an error rather
                    // than a SIGPIPE that ends the process.
                    const ssize_t w = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                    closed = w <= 0;
                    sent += closed ? 0 : w;
                }
            }
            if (closed) {
                ::close(client);
                ::close(server);
            } else {
                open.push_back(pairs[i]);
            }
        }
        pairs = std::move(open);
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in target = loopback(m_target);
            if (client >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
                pairs.push_back({client, server});
            } else {
                ::close(client);
                ::close(server);
            }
        }
    }
    for (const auto& [client, server, lose] : pairs) {
        ::close(client);
        ::close(server);
    }
}
