#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <vector>

// The TCP side of the bridge: a listener on IPv4 and IPv6, and the blocking
// reads and writes with a deadline that the handshake uses.
bool startWinsock(std::string& error);
std::string socketErrorText(int code);

class Listener final
{
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens on every address of both families; succeeds when at least one
    // family listens, naming the ones that do in families.
    bool listen(uint16_t port, std::string& families, std::string& error);
    // Waits for the next connection; INVALID_SOCKET with a reason on failure.
    SOCKET accept(std::string& peer, std::string& error);

private:
    std::vector<SOCKET> m_sockets;
};

// Keep-alive probes after 5 s of silence and no delay for small frames.
void tuneConnection(SOCKET socket);

// Reads exactly size bytes before the deadline (GetTickCount64 time); false
// with a reason on a timeout, a close or an error.
bool receiveExactly(SOCKET socket, uint8_t* data, size_t size, uint64_t deadline, std::string& error);
bool sendAll(SOCKET socket, const uint8_t* data, size_t size, std::string& error);
