#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

// The workstation's end of the network link, written for the tests from the
// wire format alone: a real TCP socket, Qt's HMAC and the system's random source.
class LinkClient final
{
public:
    LinkClient() = default;
    ~LinkClient();
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    // Connects to the loopback address of IPv4, or of IPv6.
    bool connectTo(uint16_t port, bool ipv6 = false);
    // Runs the handshake with this key; the station's proof is sent even when
    // the relay's proof fails, to see what the relay end does with a wrong one.
    // True when the relay end proved the same key.
    bool handshake(const QByteArray& key);

    enum class Next { Frame, Closed, TimedOut, Broken };
    struct Frame
    {
        uint8_t type = 0;
        QByteArray payload;
    };
    // The next frame, its tag checked; heartbeats are answered.
    Next next(Frame& frame, int timeoutMs);
    // The cause of the relay end's end frame (0 closing, 1 relay absent, 2 pipe
    // refused, 3 busy); -1 while none has come.
    int endCause() const { return m_endCause; }

    // The workstation's next heartbeat frame, tagged; sendRaw sends it, or
    // anything else, as it is.
    QByteArray heartbeat();
    bool sendRaw(const QByteArray& bytes) { return sendAll(bytes); }

    // Every message until the relay end closes the connection (its end frame
    // is kept in endCause); heartbeats counts the heartbeat frames among them.
    // False on a broken frame or a timeout.
    bool messagesUntilClosed(QList<QByteArray>& messages, int timeoutMs, int* heartbeats = nullptr);

private:
    enum class Read { Done, Closed, TimedOut };
    Read readExactly(char* data, int size, int timeoutMs);
    bool sendAll(const QByteArray& bytes);
    QByteArray tag(const QByteArray& key, uint64_t seq, const QByteArray& header, const QByteArray& payload) const;

    int m_socket = -1;
    QByteArray m_relayToStation;
    QByteArray m_stationToRelay;
    uint64_t m_receiveSeq = 0;
    uint64_t m_sendSeq = 0;
    int m_endCause = -1;
};
