#pragma once

#include <QByteArrayView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// A boolean kept as the byte the device sent: 0 is false, any other value is
// true, and the byte itself survives a round trip through the message object.
struct ByteBool
{
    uint8_t raw = 0;

    constexpr ByteBool() = default;
    constexpr ByteBool(bool value) : raw(value ? 1 : 0) {}
    static constexpr ByteBool fromByte(uint8_t byte)
    {
        ByteBool b;
        b.raw = byte;
        return b;
    }
    constexpr operator bool() const { return raw != 0; }
};

// An 8-bit string of at most N characters behind one length byte, as the record
// carries it. A record may hold a length byte above N; the text is then the N
// bytes that follow it. The bytes after the text are not significant and are
// left alone by assign().
template<int N>
struct ShortString
{
    static constexpr int Capacity = N;

    uint8_t length = 0;
    std::array<char, N> chars{};

    int size() const { return std::min<int>(length, N); }
    bool isEmpty() const { return length == 0; }
    QByteArrayView bytes() const { return QByteArrayView(chars.data(), size()); }

    void clear() { length = 0; }

    void assign(QByteArrayView text)
    {
        const int n = static_cast<int>(std::min<qsizetype>(text.size(), N));
        if (n > 0)
            std::memcpy(chars.data(), text.data(), static_cast<size_t>(n));
        length = static_cast<uint8_t>(n);
    }

    template<int M>
    void assign(const ShortString<M>& other) { assign(other.bytes()); }

    bool operator==(QByteArrayView text) const { return bytes() == text; }
};
