#pragma once

#include "link/hmacsha256.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Both ends of the network link to the relay, as its wire format beside this file says:
// the site key, the handshake values and the authenticated frames. Transport
// free, so that the workstation, relay-sim and tests share one codec.
namespace LinkWire {

inline constexpr char Magic[] = "ORVKLNK1";
inline constexpr qsizetype MagicSize = 8;
inline constexpr qsizetype NonceSize = 32;
inline constexpr qsizetype TagSize = 32;
inline constexpr qsizetype HeaderSize = 5;
// A site key is exactly this many bytes: a typed passphrase is no key.
inline constexpr qsizetype KeySize = 32;
// The longest message frame taken: what a relay sends, with room to spare.
inline constexpr quint32 MaxMessage = 1024u * 1024;
// An end frame carries one byte: its cause.
inline constexpr quint32 EndPayloadSize = 1;
// W's hello; R's hello with its proof; W's proof.
inline constexpr qsizetype StationHelloSize = MagicSize + NonceSize;
inline constexpr qsizetype RelayHelloSize = MagicSize + NonceSize + TagSize;
inline constexpr qsizetype StationProofSize = TagSize;

enum class FrameType : quint8 { Message = 0, Heartbeat = 1, End = 2 };

// Why an end sends its end frame before it closes.
enum class EndCause : quint8 {
    Closing = 0,        // the relay's pipe ended, or the end is stopping
    RelayAbsent = 1,    // the relay's pipe is not open (yet): try again later
    PipeRefused = 2,    // the pipe is served by a program that is not the relay
    Busy = 3,           // the relay end serves as many workstations as it may
};

// Times of one connection. The defaults are the link's; tests pass shorter ones.
struct Timings
{
    int handshakeMs = 10000;   // connecting and proving the key
    int greetingMs = 2000;     // the relay end's wait for a workstation's greeting and proof
    int heartbeatMs = 5000;    // a heartbeat after this long without sending
    int silenceMs = 15000;     // the peer is gone after this long without a checked frame
};

// Reads the site key: the whole file, exactly KeySize bytes, readable by its
// owner alone (a key others can read is refused, as ssh refuses such a private
// key). The error names the file, never its content.
bool readKeyFile(const QString& path, QByteArray* key, QString* error);
// Writes a fresh key of KeySize bytes readable by its owner only; an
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
    QByteArray endFrame(EndCause cause);

private:
    HmacSha256 m_mac;
    quint64 m_seq = 0;
};

// Takes the bytes of one direction and gives back its frames, each checked.
class FrameReader final
{
public:
    enum class Result { NeedMore, Frame, Refused };

    // Message frames longer than maxMessage are refused from their header.
    explicit FrameReader(const QByteArray& frameKey, quint32 maxMessage = MaxMessage);
    void feed(QByteArrayView bytes);
    // The next whole frame; Refused with the reason on a type, length or tag
    // that fails: the connection must then end. A heartbeat is empty and an
    // end frame holds its cause, both judged from the header alone.
    Result next(FrameType* type, QByteArray* payload, QString* reason);
    // Bytes held and not yet taken as frames.
    qsizetype buffered() const { return m_buffer.size() - m_pos; }

private:
    QString headerFault(quint8 kind, quint32 length) const;

    HmacSha256 m_mac;
    quint32 m_maxMessage;
    quint64 m_seq = 0;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

// The cause an end frame's payload holds.
EndCause endCause(const QByteArray& payload);
// What the operator reads for a cause.
QString endCauseText(EndCause cause);

} // namespace LinkWire
