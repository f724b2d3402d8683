/*
 * Builds and checks the link's authenticated frames and handshake proofs. A frame is a header
 * holding a type byte and a 4-byte big-endian payload length, then the payload, then an
 * HMAC-SHA256 tag over an 8-byte big-endian sequence number, the header and the payload.
 * FrameSealer and StationFrameReader each advance their own sequence by one per frame, so a frame
 * that is repeated, reordered or dropped makes a later tag mismatch. The reader accepts only
 * heartbeat and end frames from the workstation and collects their bytes across feed calls.
 */
#include "linkframes.h"

#include <algorithm>
#include <cstring>

namespace linkframes {

namespace {

std::span<const uint8_t> bytesOf(const char* text)
{
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

// Writes the low size bytes of value, most significant first; for example, value 0x0102 with size
// 4 gives 00 00 01 02.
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

// The label sets the relay's proof apart from the station's, and both nonces tie each proof to
// this one handshake.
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
    // The sequence is post-incremented, so frames must be sent in the order they were sealed.
    const Tag tag = frameTag(m_key, m_seq++, header, payload);
    out.insert(out.end(), header, header + HeaderSize);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), tag.begin(), tag.end());
}

size_t StationFrameReader::frameSize(std::string& error) const
{
    const uint32_t length = (uint32_t(m_frame[1]) << 24) | (uint32_t(m_frame[2]) << 16) | (uint32_t(m_frame[3]) << 8)
                            | m_frame[4];
    // Returns the whole frame's size, or 0 with error set: a heartbeat has no payload (HeaderSize
    // + TagSize), and an end frame has exactly one payload byte.
    switch (m_frame[0]) {
    case static_cast<uint8_t>(FrameType::Message):
        error = "the workstation sent a message frame";
        return 0;
    case static_cast<uint8_t>(FrameType::Heartbeat):
        if (length == 0)
            return HeaderSize + TagSize;
        error = "a heartbeat with a payload of " + std::to_string(length) + " bytes";
        return 0;
    case static_cast<uint8_t>(FrameType::End):
        if (length == 1)
            return HeaderSize + 1 + TagSize;
        error = "an end frame of " + std::to_string(length) + " bytes";
        return 0;
    }
    error = "a frame of unknown type " + std::to_string(m_frame[0]);
    return 0;
}

StationFrameReader::Fed StationFrameReader::feed(const uint8_t* data, size_t size, std::string& error)
{
    Fed fed = Fed::Partial;
    while (size > 0) {
        // The header first, then the rest of a frame whose header is acceptable.
        size_t want = HeaderSize;
        // Once the header is in, want becomes the full frame size, and a refused header returns
        // here.
        if (m_have >= HeaderSize && (want = frameSize(error)) == 0)
            return Fed::Refused;
        // Only the bytes up to the end of the current frame are taken, so leftover bytes start the
        // next frame on the next turn of the loop.
        const size_t take = std::min(size, want - m_have);
        std::memcpy(m_frame + m_have, data, take);
        m_have += take;
        data += take;
        size -= take;
        // The header is checked as soon as it is complete, before any more bytes are waited for.
        if (m_have == HeaderSize && frameSize(error) == 0)
            return Fed::Refused;
        if (m_have < HeaderSize || m_have < frameSize(error))
            continue;
        if (!check(m_have, error))
            return Fed::Refused;
        const bool end = m_frame[0] == static_cast<uint8_t>(FrameType::End);
        m_have = 0;
        // Bytes that follow an end frame in this buffer are not read.
        if (end)
            return Fed::Ended;
        // Frames means at least one complete frame passed its check in this call.
        fed = Fed::Frames;
    }
    return fed;
}

bool StationFrameReader::check(size_t size, std::string& error)
{
    // For an end frame, size is HeaderSize + 1 + TagSize, which gives a payload of 1.
    const size_t payload = size - HeaderSize - TagSize;
    // The tag is recomputed with the reader's own next sequence number, so a frame passes only at
    // the position where the sender sealed it.
    const Tag expected = frameTag(m_key, m_seq++, m_frame, {m_frame + HeaderSize, payload});
    if (!crypto::equalTags(expected, {m_frame + HeaderSize + payload, TagSize})) {
        error = "a frame with a wrong tag (changed, replayed, reordered or injected)";
        return false;
    }
    return true;
}

} // namespace linkframes
