#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads a fuzzer's input piece by piece; past its end every read gives zero or nothing.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    template<typename T>
    T value()
    {
        T v{};
        const size_t n = std::min(sizeof v, m_size - std::min(m_pos, m_size));
        std::memcpy(&v, m_data + m_pos, n);
        m_pos += n;
        return v;
    }

    // Up to maxBytes bytes.
    QByteArray bytes(size_t maxBytes)
    {
        const size_t n = std::min(maxBytes, m_size - std::min(m_pos, m_size));
        QByteArray result(reinterpret_cast<const char*>(m_data + m_pos), static_cast<qsizetype>(n));
        m_pos += n;
        return result;
    }

    // Bytes up to the next NUL (dropped) or the end.
    QByteArray untilNul()
    {
        const size_t start = std::min(m_pos, m_size);
        const void* nul = std::memchr(m_data + start, 0, m_size - start);
        const size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - m_data) : m_size;
        m_pos = nul ? end + 1 : end;
        return QByteArray(reinterpret_cast<const char*>(m_data + start), static_cast<qsizetype>(end - start));
    }

    QByteArray rest() { return bytes(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
