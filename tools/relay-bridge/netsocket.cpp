/*
 * Holds the TCP side of the bridge. A Listener binds one socket per address family and multiplexes
 * them with select, then hands each accepted socket to the caller together with a printable peer
 * address. receiveExactly and sendAll are the blocking I/O the handshake relies on, and
 * tuneConnection sets keep-alive and no-delay on each accepted connection.
 */
#include "netsocket.h"

#include "pipereader.h"

#include <mstcpip.h>

bool startWinsock(std::string& error)
{
    WSADATA data;
    const int code = WSAStartup(MAKEWORD(2, 2), &data);
    if (code != 0) {
        error = "Winsock does not start: " + socketErrorText(code);
        return false;
    }
    return true;
}

std::string socketErrorText(int code)
{
    return systemErrorText(static_cast<DWORD>(code));
}

Listener::~Listener()
{
    for (SOCKET socket : m_sockets)
        closesocket(socket);
}

bool Listener::listen(uint16_t port, std::string& families, std::string& error)
{
    struct Family
    {
        int family;
        const char* name;
    };
    // Each family is tried independently: a failure appends "IPv4: ..." or "IPv6: ..." to error,
    // separated by "; ", and the loop moves on to the next family.
    for (const Family family : {Family{AF_INET, "IPv4"}, Family{AF_INET6, "IPv6"}}) {
        SOCKET socket = ::socket(family.family, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET) {
            error += std::string(error.empty() ? "" : "; ") + family.name + ": " + socketErrorText(WSAGetLastError());
            continue;
        }
        // No other program may take over the port while we listen on it.
        BOOL on = TRUE;
        setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_storage address{};
        int length = 0;
        if (family.family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            v4->sin_addr.s_addr = htonl(INADDR_ANY);
            length = sizeof *v4;
        } else {
            // IPv4 has a socket of its own.
            setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            v6->sin6_addr = in6addr_any;
            length = sizeof *v6;
        }
        // Binding to the any-address of each family covers every local address, and the backlog is
        // the system maximum.
        if (bind(socket, reinterpret_cast<sockaddr*>(&address), length) == SOCKET_ERROR
            || ::listen(socket, SOMAXCONN) == SOCKET_ERROR) {
            error += std::string(error.empty() ? "" : "; ") + family.name + ": " + socketErrorText(WSAGetLastError());
            closesocket(socket);
            continue;
        }
        m_sockets.push_back(socket);
        families += std::string(families.empty() ? "" : ", ") + family.name;
    }
    // Succeeds if at least one family listens, even when error also names a family that failed.
    return !m_sockets.empty();
}

SOCKET Listener::accept(std::string& peer, std::string& error)
{
    fd_set ready;
    FD_ZERO(&ready);
    for (SOCKET socket : m_sockets)
        FD_SET(socket, &ready);
    // With no timeout this blocks until a listening socket is ready; Winsock ignores the first
    // argument.
    if (select(0, &ready, nullptr, nullptr, nullptr) == SOCKET_ERROR) {
        error = socketErrorText(WSAGetLastError());
        return INVALID_SOCKET;
    }
    // Only the first ready socket is accepted per call; another ready socket stays ready and is
    // picked up by the next call.
    for (SOCKET socket : m_sockets) {
        if (!FD_ISSET(socket, &ready))
            continue;
        sockaddr_storage address{};
        int length = sizeof address;
        SOCKET connection = ::accept(socket, reinterpret_cast<sockaddr*>(&address), &length);
        if (connection == INVALID_SOCKET) {
            error = socketErrorText(WSAGetLastError());
            return INVALID_SOCKET;
        }
        char host[NI_MAXHOST] = "?";
        char service[NI_MAXSERV] = "?";
        // Numeric flags mean no DNS lookup; if getnameinfo fails, the "?" defaults remain.
        getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV);
        peer = host;
        // Brackets keep the port separable from an IPv6 address, as addressOf in main.cpp expects.
        if (address.ss_family == AF_INET6)
            peer = '[' + peer + ']';
        peer.append(":").append(service);
        return connection;
    }
    error = "no connection was ready";
    return INVALID_SOCKET;
}

void tuneConnection(SOCKET socket)
{
    BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // In order: keep-alive on, the first probe after 5000 ms of silence, then a probe every 1000
    // ms.
    tcp_keepalive values{1, 5000, 1000};
    DWORD returned = 0;
    WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

bool receiveExactly(SOCKET socket, uint8_t* data, size_t size, uint64_t deadline, std::string& error)
{
    size_t have = 0;
    while (have < size) {
        const uint64_t now = GetTickCount64();
        // One deadline spans all partial reads, so a peer that trickles bytes still runs out of
        // time.
        if (now >= deadline) {
            error = "no answer in time";
            return false;
        }
        const uint64_t left = deadline - now;
        // Splits the remaining milliseconds into seconds and microseconds: 1500 ms left becomes 1
        // s and 500000 us.
        timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(socket, &ready);
        const int count = select(0, &ready, nullptr, nullptr, &wait);
        if (count == SOCKET_ERROR) {
            error = socketErrorText(WSAGetLastError());
            return false;
        }
        // A timed-out select loops back, and the deadline check above then ends the read.
        if (count == 0)
            continue;
        // Asks only for the bytes still missing, so it never reads past the requested size.
        const int got = recv(socket, reinterpret_cast<char*>(data + have), static_cast<int>(size - have), 0);
        if (got == 0) {
            error = "the connection was closed";
            return false;
        }
        if (got == SOCKET_ERROR) {
            error = socketErrorText(WSAGetLastError());
            return false;
        }
        have += static_cast<size_t>(got);
    }
    return true;
}

bool sendAll(SOCKET socket, const uint8_t* data, size_t size, std::string& error)
{
    while (size > 0) {
        // send may accept only part of the data; the loop advances past whatever was taken until
        // nothing is left.
        const int sent = send(socket, reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
        if (sent == SOCKET_ERROR) {
            error = socketErrorText(WSAGetLastError());
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}
