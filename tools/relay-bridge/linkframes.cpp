#include "linkframes.h"

#include <algorithm>
#include <cstring>

namespace linkframes {

namespace {

std::span<const uint8_t> bytesOf(const char* text)
{
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

void putBigEndian(uint64_t value, uint8_t* out, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

Tag frameTag(const Tag& key, uint64_t seq, const uint8_t* header, std::span<const uint8_t> payload)
{
    uint8_t seqBytes[8];
    putBigEndian(seq, seqBytes, sizeof seqBytes);
    crypto::Hmac hmac(key);
    hmac.add(seqBytes);
    hmac.add({header, HeaderSize});
    hmac.add(payload);
    return hmac.finish();
}

} // namespace

Tag handshakeValue(const Bytes& key, const char* label, const Bytes& stationNonce, const Bytes& relayNonce)
{
    crypto::Hmac hmac(key);
    hmac.add(bytesOf(label));
    hmac.add(stationNonce);
    hmac.add(relayNonce);
    return hmac.finish();
}

Tag relayProof(const Bytes& key, const Bytes& stationNonce, const Bytes& relayNonce)
{
    return handshakeValue(key, "orvek relay proof", stationNonce, relayNonce);
}

Tag stationProof(const Bytes& key, const Bytes& stationNonce, const Bytes& relayNonce)
{
    return handshakeValue(key, "orvek station proof", stationNonce, relayNonce);
}

void FrameSealer::seal(FrameType type, const Bytes& payload, Bytes& out)
{
    uint8_t header[HeaderSize];
    header[0] = static_cast<uint8_t>(type);
    putBigEndian(payload.size(), header + 1, 4);
    const Tag tag = frameTag(m_key, m_seq++, header, payload);
    out.insert(out.end(), header, header + HeaderSize);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), tag.begin(), tag.end());
}

bool StationFrameReader::feed(const uint8_t* data, size_t size, std::string& error)
{
    while (size > 0) {
        const size_t take = std::min(size, sizeof m_frame - m_have);
        std::memcpy(m_frame + m_have, data, take);
        m_have += take;
        data += take;
        size -= take;
        // The header alone decides: only empty heartbeats come this way.
        if (m_have >= HeaderSize && m_have - take < HeaderSize) {
            const uint32_t length = (uint32_t(m_frame[1]) << 24) | (uint32_t(m_frame[2]) << 16)
                                    | (uint32_t(m_frame[3]) << 8) | m_frame[4];
            if (m_frame[0] == static_cast<uint8_t>(FrameType::Message)) {
                error = "the workstation sent a message frame";
                return false;
            }
            if (m_frame[0] != static_cast<uint8_t>(FrameType::Heartbeat)) {
                error = "a frame of unknown type " + std::to_string(m_frame[0]);
                return false;
            }
            if (length != 0) {
                error = "a heartbeat with a payload of " + std::to_string(length) + " bytes";
                return false;
            }
        }
        if (m_have == sizeof m_frame) {
            if (!check(error))
                return false;
            m_have = 0;
        }
    }
    return true;
}

bool StationFrameReader::check(std::string& error)
{
    const Tag expected = frameTag(m_key, m_seq++, m_frame, {});
    if (!crypto::equalTags(expected, {m_frame + HeaderSize, TagSize})) {
        error = "a frame with a wrong tag (changed, replayed, reordered or injected)";
        return false;
    }
    return true;
}

} // namespace linkframes
