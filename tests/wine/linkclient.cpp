/*
 * Implements the workstation side of the link over a TCP socket to loopback: connectTo opens it,
 * handshake must come next, then next reads one frame at a time. The handshake swaps 32-byte
 * nonces behind the ORVKLNK1 magic, checks the relay's HMAC-SHA256 proof over both nonces, sends
 * the station's proof, and derives one tag key per direction. Each frame is a type byte, a 4-byte
 * big-endian length, the payload and a tag over a per-direction sequence number, the header and
 * the payload; both counters start at zero.
 */
#include "linkclient.h"

#include <QDeadlineTimer>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int NonceSize = 32;
constexpr int TagSize = 32;
const QByteArray Magic = "ORVKLNK1";

QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

} // namespace

// The socket is closed only if connectTo made one.
LinkClient::~LinkClient()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool LinkClient::connectTo(uint16_t port, bool ipv6)
{
    // sockaddr_storage holds either family; length tells connect which one is filled.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        v6->sin6_addr = in6addr_loopback;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *v4;
    }
    // The socket family is taken from the filled address; false when the socket or the connection
    // fails.
    m_socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_socket >= 0 && ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0;
}

bool LinkClient::handshake(const QByteArray& key)
{
    QByteArray stationNonce(NonceSize, Qt::Uninitialized);
    // Eight 32-bit words make the 32-byte nonce.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(stationNonce.data()), NonceSize / 4);
    if (!sendAll(Magic + stationNonce))
        return false;
    QByteArray reply(Magic.size() + NonceSize + TagSize, Qt::Uninitialized);
    if (readExactly(reply.data(), int(reply.size()), 10000) != Read::Done || !reply.startsWith(Magic))
        return false;
    const QByteArray relayNonce = reply.mid(Magic.size(), NonceSize);
    const QByteArray nonces = stationNonce + relayNonce;
    // Each proof and key is HMAC-SHA256 over a label followed by the station nonce then the relay
    // nonce, so both ends must use this order.
    const bool relayHoldsKey = reply.right(TagSize) == hmac(key, "orvek relay proof" + nonces);
    m_relayToStation = hmac(key, "orvek relay to station" + nonces);
    m_stationToRelay = hmac(key, "orvek station to relay" + nonces);
    // The station's proof is sent before the relay's result is used, so a wrong key still reaches
    // the relay end.
    return sendAll(hmac(key, "orvek station proof" + nonces)) && relayHoldsKey;
}

LinkClient::Next LinkClient::next(Frame& frame, int timeoutMs)
{
    // The header read gets the full timeout, and payload and tag share what remains of it.
    QDeadlineTimer deadline(timeoutMs);
    char header[5];
    const Read got = readExactly(header, sizeof header, timeoutMs);
    if (got != Read::Done)
        return got == Read::Closed ? Next::Closed : Next::TimedOut;
    const quint32 length = qFromBigEndian<quint32>(header + 1);
    // Lengths over 64 MiB count as broken before anything is allocated.
    if (length > 64u * 1024 * 1024)
        return Next::Broken;
    frame.type = static_cast<uint8_t>(header[0]);
    frame.payload.resize(length);
    char theirs[TagSize];
    if (readExactly(frame.payload.data(), int(length), int(deadline.remainingTime())) != Read::Done
        || readExactly(theirs, TagSize, int(deadline.remainingTime())) != Read::Done)
        return Next::Broken;
    if (QByteArray(theirs, TagSize)
        != tag(m_relayToStation, m_receiveSeq++, QByteArray(header, sizeof header), frame.payload))
        return Next::Broken;
    if (frame.type == 1)
        sendAll(heartbeat());
    if (frame.type == 2)
        m_endCause = frame.payload.size() == 1 ? uint8_t(frame.payload[0]) : -2;
    // Types above 2 count as broken even with a valid tag.
    return frame.type <= 2 ? Next::Frame : Next::Broken;
}

QByteArray LinkClient::heartbeat()
{
    const QByteArray header("\x01\0\0\0\0", 5);
    // Each call uses up the next send sequence number, so sending one result twice repeats a
    // number the relay end has already seen.
    return header + tag(m_stationToRelay, m_sendSeq++, header, {});
}

bool LinkClient::messagesUntilClosed(QList<QByteArray>& messages, int timeoutMs, int* heartbeats)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Frame frame;
        switch (next(frame, int(deadline.remainingTime()))) {
        case Next::Frame:
            // Only type 0 payloads are messages; an end frame is kept only in m_endCause, and the
            // loop goes on until the socket closes.
            if (frame.type == 0)
                messages.append(frame.payload);
            else if (frame.type == 1 && heartbeats)
                ++*heartbeats;
            break;
        case Next::Closed:
            return true;
        case Next::TimedOut:
        case Next::Broken:
            return false;
        }
    }
}

LinkClient::Read LinkClient::readExactly(char* data, int size, int timeoutMs)
{
    // A negative timeout counts as zero, so the read then takes only bytes already waiting.
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    int have = 0;
    while (have < size) {
        pollfd ready{m_socket, POLLIN, 0};
        // A poll error is reported as a timeout.
        if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0)
            return Read::TimedOut;
        const ssize_t got = ::recv(m_socket, data + have, size_t(size - have), 0);
        // Zero from recv means the peer closed; an error is reported the same way.
        if (got <= 0)
            return Read::Closed;
        have += int(got);
    }
    return Read::Done;
}

bool LinkClient::sendAll(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE in the test
        // program.
        const ssize_t n = ::send(m_socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

QByteArray LinkClient::tag(const QByteArray& key, uint64_t seq, const QByteArray& header,
                           const QByteArray& payload) const
{
    char seqBytes[8];
    // Sequence 1 goes in as bytes 00 00 00 00 00 00 00 01, ahead of the header and payload.
    qToBigEndian<quint64>(seq, seqBytes);
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(seqBytes, 8);
    code.addData(header);
    code.addData(payload);
    return code.result();
}
