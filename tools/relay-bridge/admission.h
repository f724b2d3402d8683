#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

// Who gets a place at the bridge. Connections still in their handshake are
// few, a few per address, and each has a short deadline; when their places
// are full a new connection pushes out the oldest handshake that has not
// greeted yet from the address holding the most places (else the oldest), so
// a flood of idle connections cannot keep out a workstation that greets and
// proves the key at once, even while the bridge is slow to read its greeting.
// Linked workstations have places of their own up to the connection cap.
class Admission final
{
public:
    struct Limits
    {
        size_t handshakes = 16;
        size_t perAddress = 4;
        size_t linked = 64;
    };

    // A connection in its handshake.
    struct Pending
    {
        SOCKET socket;
        std::string address;
        bool greeted = false;
    };
    // Of the handshakes in the order they came, the one a new connection
    // pushes out when every place is taken.
    static size_t pushOutIndex(const std::vector<Pending>& pending);

    explicit Admission(const Limits& limits);
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // A new connection from address: true when it may start its handshake,
    // false when its address has as many handshakes as it may. *pushedOut
    // tells that the oldest handshake was ended to make room.
    bool admit(SOCKET socket, const std::string& address, bool* pushedOut);
    // The connection has sent its greeting.
    void greeted(SOCKET socket);
    // The handshake of socket is over, proved or not; before the socket closes.
    void endHandshake(SOCKET socket);
    // A workstation that proved the key takes a linked place; false when all are taken.
    bool link();
    void unlink();

private:
    Limits m_limits;
    CRITICAL_SECTION m_lock;
    std::vector<Pending> m_pending;
    size_t m_linked = 0;
};
