#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMessageAuthenticationCode>
#include <QString>

// Both ends of the network link to the relay, as its wire format beside this file says:
// the site key, the handshake values and the authenticated frames. Transport
// free, so that the workstation, relay-sim and tests share one codec.
namespace RelayLink {

inline constexpr char Magic[] = "ORVKLNK1";
inline constexpr qsizetype MagicSize = 8;
inline constexpr qsizetype NonceSize = 32;
inline constexpr qsizetype TagSize = 32;
inline constexpr qsizetype HeaderSize = 5;
inline constexpr qsizetype MinKeySize = 32;
inline constexpr quint32 MaxPayload = 64u * 1024 * 1024;
// W's hello; R's hello with its proof; W's proof.
inline constexpr qsizetype StationHelloSize = MagicSize + NonceSize;
inline constexpr qsizetype RelayHelloSize = MagicSize + NonceSize + TagSize;
inline constexpr qsizetype StationProofSize = TagSize;

enum class FrameType : quint8 { Message = 0, Heartbeat = 1 };

// Times of one connection. The defaults are the link's; tests pass shorter ones.
struct Timings
{
    int handshakeMs = 10000;   // connecting and proving the key
    int heartbeatMs = 5000;    // a heartbeat after this long without sending
    int silenceMs = 15000;     // the peer is gone after this long without a byte
};

// Reads the site key: the whole file, at least MinKeySize bytes. The error
// names the file, never its content.
bool readKeyFile(const QString& path, QByteArray* key, QString* error);
// Writes a fresh key of MinKeySize bytes readable by its owner only; an
// existing file is left alone and refused.
bool writeNewKeyFile(const QString& path, QString* error);

QByteArray freshNonce();
// Magic and nonce: the first bytes of either side.
QByteArray hello(const QByteArray& nonce);
bool hasMagic(QByteArrayView bytes);
QByteArray relayProof(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce);
QByteArray stationProof(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce);
// The key of the frames each side sends.
QByteArray relayFrameKey(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce);
QByteArray stationFrameKey(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce);
// Compares two tags in a time that does not depend on where they differ.
bool sameTag(QByteArrayView a, QByteArrayView b);

// Frames of one direction, numbered from 0.
class FrameWriter final
{
public:
    explicit FrameWriter(const QByteArray& frameKey);
    // Appends one frame (header, payload, tag) to out.
    void append(QByteArray& out, FrameType type, QByteArrayView payload);
    QByteArray frame(FrameType type, QByteArrayView payload);

private:
    QMessageAuthenticationCode m_mac;
    quint64 m_seq = 0;
};

// Takes the bytes of one direction and gives back its frames, each checked.
class FrameReader final
{
public:
    enum class Result { NeedMore, Frame, Refused };

    explicit FrameReader(const QByteArray& frameKey);
    void feed(QByteArrayView bytes);
    // The next whole frame; Refused with the reason on a bound, type or tag
    // that fails: the connection must then end.
    Result next(FrameType* type, QByteArray* payload, QString* reason);
    // Bytes held and not yet taken as frames.
    qsizetype buffered() const { return m_buffer.size() - m_pos; }

private:
    QMessageAuthenticationCode m_mac;
    quint64 m_seq = 0;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

} // namespace RelayLink
