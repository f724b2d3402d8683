#pragma once

#include "crypto.h"

#include <cstdint>
#include <string>

// The relay end of the network link to the workstations: the proofs of
// the handshake, the keys of one connection, and its frames.
namespace linkframes {

inline constexpr char Magic[8] = {'O', 'R', 'V', 'K', 'L', 'N', 'K', '1'};
inline constexpr size_t MagicSize = sizeof Magic;
inline constexpr size_t NonceSize = 32;
inline constexpr size_t TagSize = 32;
inline constexpr size_t HeaderSize = 5;
// The longest message frame a workstation takes; a longer pipe message ends the link.
inline constexpr uint32_t MaxMessage = 1024u * 1024;
// A site key is exactly this many bytes.
inline constexpr size_t KeySize = 32;

enum class FrameType : uint8_t { Message = 0, Heartbeat = 1, End = 2 };

// The one byte of an end frame: why the sending end closes.
enum class EndCause : uint8_t { Closing = 0, RelayAbsent = 1, PipeRefused = 2, Busy = 3 };

using crypto::Bytes;
using crypto::Tag;

// HMAC(key, label || Nw || Nr): the proofs of both sides and the keys of a connection.
Tag handshakeValue(const Bytes& key, const char* label, const Bytes& stationNonce, const Bytes& relayNonce);
Tag relayProof(const Bytes& key, const Bytes& stationNonce, const Bytes& relayNonce);
Tag stationProof(const Bytes& key, const Bytes& stationNonce, const Bytes& relayNonce);

// The frames one side sends, each tagged with the direction's key and its sequence number.
class FrameSealer final
{
public:
    explicit FrameSealer(const Tag& key) : m_key(key) {}
    // Appends the whole frame (header, payload, tag) to out.
    void seal(FrameType type, const Bytes& payload, Bytes& out);

private:
    Tag m_key;
    uint64_t m_seq = 0;
};

// The frames the workstation sends to the relay end: empty heartbeats and its
// end frame, judged from the header. Anything else ends the connection.
class StationFrameReader final
{
public:
    enum class Fed {
        Partial,   // no frame completed
        Frames,    // one frame or more, each checked
        Ended,     // the workstation's end frame: it closes the link
        Refused,   // a frame that breaks the link (error says why)
    };

    explicit StationFrameReader(const Tag& key) : m_key(key) {}
    Fed feed(const uint8_t* data, size_t size, std::string& error);

private:
    // The whole length of the frame whose header is in; 0 with a reason when refused.
    size_t frameSize(std::string& error) const;
    bool check(size_t size, std::string& error);

    Tag m_key;
    uint64_t m_seq = 0;
    uint8_t m_frame[HeaderSize + 1 + TagSize] = {};
    size_t m_have = 0;
};

} // namespace linkframes
