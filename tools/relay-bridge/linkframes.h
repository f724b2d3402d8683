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
inline constexpr uint32_t MaxPayload = 64u * 1024 * 1024;
inline constexpr size_t MinKeySize = 32;

enum class FrameType : uint8_t { Message = 0, Heartbeat = 1 };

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

// The frames the workstation sends to the relay end: heartbeats only, so each
// is a header and a tag. Anything else ends the connection.
class StationFrameReader final
{
public:
    explicit StationFrameReader(const Tag& key) : m_key(key) {}
    // Takes received bytes; false with a reason when they break the link.
    bool feed(const uint8_t* data, size_t size, std::string& error);

private:
    bool check(std::string& error);

    Tag m_key;
    uint64_t m_seq = 0;
    uint8_t m_frame[HeaderSize + TagSize] = {};
    size_t m_have = 0;
};

} // namespace linkframes
