#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <cstring>

// Builds one line of text in a single growing QString. The text forms are
// written for every received message, so the pieces go straight into the
// buffer: no temporary strings for labels, integers or literals.
class TextBuffer final
{
public:
    explicit TextBuffer(qsizetype reserve = 256)
    {
        m_text.resize(reserve);
        m_begin = m_text.data();
        m_pos = m_begin;
        m_end = m_begin + reserve;
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    qsizetype size() const { return m_pos - m_begin; }
    // The text built so far, valid until the next write.
    QStringView view() const { return QStringView(m_begin, m_pos); }
    // Empty again, keeping the room for the next text.
    void clear() { m_pos = m_begin; }
    // The text written since an earlier size().
    QStringView since(qsizetype position) const { return QStringView(m_begin + position, m_pos); }

    // Literal text.
    template<size_t N>
    void lit(const char16_t (&text)[N]) { text16(text, N - 1); }
    void text16(const char16_t* text, qsizetype n)
    {
        reserve(n);
        char16_t* to = reinterpret_cast<char16_t*>(m_pos);
        if (n <= 8) {
            // Numbers are short: a loop beats a call.
            for (qsizetype i = 0; i < n; ++i)
                to[i] = text[i];
        } else {
            std::memcpy(to, text, size_t(n) * sizeof(char16_t));
        }
        m_pos += n;
    }
    void latin1(const char* text, qsizetype n)
    {
        reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            m_pos[i] = QChar(static_cast<uchar>(text[i]));
        m_pos += n;
    }
    void text(QStringView text) { text16(text.utf16(), text.size()); }
    void ch(QChar c)
    {
        reserve(1);
        *m_pos++ = c;
    }
    void ch(char c) { ch(QChar(static_cast<uchar>(c))); }

    void decimal(int64_t value)
    {
        if (value >= 0 && value < 10) {
            // Most counters, flags and sensor slots hold a single digit.
            ch(QChar(char16_t(u'0' + value)));
            return;
        }
        // Through the unsigned value so that the lowest int64 has no overflow.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        reserve(21);
        if (value < 0)
            *m_pos++ = QLatin1Char('-');
        unsignedDecimal(magnitude);
    }
    void unsignedDecimal(uint64_t value)
    {
        char16_t digits[20];
        char16_t* const end = digits + 20;
        char16_t* p = end;
        if (value <= UINT32_MAX) {
            // 32-bit division is the cheaper one, and most values are 32-bit.
            auto v = static_cast<uint32_t>(value);
            do {
                *--p = static_cast<char16_t>(u'0' + v % 10);
                v /= 10;
            } while (v != 0);
        } else {
            do {
                *--p = static_cast<char16_t>(u'0' + value % 10);
                value /= 10;
            } while (value != 0);
        }
        text16(p, end - p);
    }
    // Upper-case hexadecimal, at least minDigits digits.
    void hex(uint32_t value, int minDigits = 2)
    {
        static const char digitsOf[] = "0123456789ABCDEF";
        char digits[8];
        int n = 0;
        do {
            digits[n++] = digitsOf[value & 0xF];
            value >>= 4;
        } while (value != 0);
        reserve(minDigits > n ? minDigits : n);
        for (int i = n; i < minDigits; ++i)
            *m_pos++ = QLatin1Char('0');
        while (n > 0)
            *m_pos++ = QLatin1Char(digits[--n]);
    }

    // The text built so far; the buffer is empty afterwards.
    QString take()
    {
        m_text.truncate(size());
        QString result = std::move(m_text);
        m_text = QString();
        m_begin = m_pos = m_end = nullptr;
        return result;
    }

    void reserve(qsizetype n)
    {
        if (m_end - m_pos < n)
            grow(n);
    }

private:
    void grow(qsizetype n)
    {
        const qsizetype used = size();
        qsizetype capacity = (m_end - m_begin) * 2;
        if (capacity < used + n)
            capacity = used + n + 64;
        m_text.resize(capacity);
        m_begin = m_text.data();
        m_pos = m_begin + used;
        m_end = m_begin + capacity;
    }

    QString m_text;
    QChar* m_begin = nullptr;
    QChar* m_pos = nullptr;
    QChar* m_end = nullptr;
};
