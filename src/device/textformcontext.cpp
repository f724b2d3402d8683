/*
 * Formats record date-times, fixed-point numbers and code-page text into a TextBuffer, using fast
 * paths where the regional settings allow and otherwise deferring to DateTimeText, NumberText and
 * CodePage. forSettings() keeps one context per thread and rebuilds it only when one of the
 * compared regional fields changes. The constructor checks whether the code page passes printable
 * ASCII through unchanged and compiles the long time format into tokens; either result can turn a
 * fast path off. Finished date-time and fixed texts are cached in small direct-mapped caches,
 * keyed by the double's bit pattern and a kind, and dates are cached per day beneath the time
 * formatting.
 */
#include "device/textformcontext.h"

#include "base/codepage.h"
#include "base/datetime.h"
#include "base/numbertext.h"
#include "device/textbuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

namespace {

constexpr double MsPerDay = 86400000.0;
// Record date-times up to the year 9999 take the fast path.
constexpr double MaxFastDays = 2958466.0;

// Every entry is exactly representable. writeFixed indexes it by precision 1..15 and by decimals
// 0..15.
constexpr double Pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                            1e11, 1e12, 1e13, 1e14, 1e15};

// Nearest integer to the exact product a * b, halves away from zero; a >= 0 and
// b a power of ten, the product below 2^52. Only a product that lands on a
// half needs the rounding error of the multiplication to decide.
uint64_t roundProductHalfAway(double a, double b)
{
    // Example: 0.125 times 100 gives exactly 12.5, and fma reports no rounding error, so 13. When
    // p is a half only because the product rounded up, fma(a, b, -p) is negative and the lower
    // whole number is kept.
    const double p = a * b;
    const auto whole = static_cast<uint64_t>(p);
    const double frac = p - static_cast<double>(whole);
    if (frac == 0.5)
        return std::fma(a, b, -p) < 0 ? whole : whole + 1;
    return frac > 0.5 ? whole + 1 : whole;
}

// The top 4 bits of the product give an index in 0..15; kind is added to the key so the same
// double under different formats can land in different slots.
size_t slot(uint64_t key, uint32_t kind)
{
    // Fibonacci hashing: widened floats differ only in their high bits.
    return static_cast<size_t>(((key + kind) * 0x9E3779B97F4A7C15ull) >> 60);
}

// nearbyint() in the default rounding mode (halves to even) for 0 <= x < 2^53.
int64_t roundHalfEven(double x)
{
    // The cast truncates, which is the floor for non-negative x; for example, 2.5 gives 2 and 3.5
    // gives 4.
    const auto whole = static_cast<int64_t>(x);
    const double frac = x - static_cast<double>(whole);
    if (frac > 0.5 || (frac == 0.5 && (whole & 1) != 0))
        return whole + 1;
    return whole;
}

} // namespace

TextFormContext::TextFormContext(const RegionalSettings& regional) : m_regional(regional)
{
    // A code page that maps ASCII to itself lets identifiers skip iconv.
    QByteArray ascii;
    // Only printable ASCII 0x20..0x7E is tested, which is why appendCodePage still sends bytes
    // below 0x20 to the decoder.
    for (int c = 0x20; c < 0x7F; ++c)
        ascii.append(char(c));
    const CodePage codePage(regional.codePage);
    m_asciiSafe = codePage.isValid() && codePage.decode(ascii) == QLatin1String(ascii);
    compileTimeFormat();
}

TextFormContext& TextFormContext::forSettings(const RegionalSettings& regional)
{
    // Each thread has its own context, so no locking is needed. Replacing it deletes the old one,
    // so a reference from an earlier call is invalid after settings change.
    thread_local std::unique_ptr<TextFormContext> context;
    if (!context || !context->matches(regional))
        context = std::make_unique<TextFormContext>(regional);
    return *context;
}

bool TextFormContext::matches(const RegionalSettings& regional) const
{
    return regional.decimalSeparator == m_regional.decimalSeparator
        && regional.dateSeparator == m_regional.dateSeparator
        && regional.timeSeparator == m_regional.timeSeparator
        && regional.shortDateFormat == m_regional.shortDateFormat
        && regional.longTimeFormat == m_regional.longTimeFormat
        && regional.codePage == m_regional.codePage;
}

void TextFormContext::compileTimeFormat()
{
    // Only the plain numeric tokens are compiled; quotes, AM/PM designators and
    // other letters leave the whole format to the base formatter.
    m_time.clear();
    m_timeCompiled = false;
    const QString& format = m_regional.longTimeFormat;
    // For example, "HH:mm:ss" becomes Hour24 width 2, ':', Minute width 2, ':', Second width 2;
    // "h:mm tt" stops at 't' and leaves m_timeCompiled false.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        TimeToken token{TimeToken::Literal, 1, c};
        if (c == QLatin1Char('H'))
            token.kind = TimeToken::Hour24;
        else if (c == QLatin1Char('h'))
            token.kind = TimeToken::Hour12;
        else if (c == QLatin1Char('m'))
            token.kind = TimeToken::Minute;
        else if (c == QLatin1Char('s'))
            token.kind = TimeToken::Second;
        else if (c.isLetter() || c == QLatin1Char('\'') || c == QLatin1Char('"'))
            return;
        // Literal characters are pushed one at a time, even inside a run of the same character.
        if (token.kind == TimeToken::Literal) {
            m_time.push_back(token);
            ++i;
            continue;
        }
        // Three or more of the same letter is not a form this code writes, so the format is left
        // uncompiled.
        if (run > 2)
            return;
        token.width = static_cast<uint8_t>(run);
        m_time.push_back(token);
        i += run;
    }
    m_timeCompiled = true;
}

const QString& TextFormContext::dateText(int64_t day)
{
    // The cache is direct-mapped by day number: a different day in the same slot replaces the
    // entry.
    DateEntry& entry = m_dates[static_cast<size_t>(day) % m_dates.size()];
    if (entry.day != day) {
        // At exactly midnight the date-time text is the date alone.
        entry.text = DateTimeText::dateTimeText(static_cast<double>(day), m_regional);
        entry.day = day;
    }
    return entry.text;
}

const TextFormContext::Piece* TextFormContext::findPiece(const PieceCache& cache, uint64_t key, uint32_t kind)
{
    const Piece& piece = cache[slot(key, kind)];
    return piece.kind == kind && piece.key == key ? &piece : nullptr;
}

void TextFormContext::storePiece(PieceCache& cache, uint64_t key, uint32_t kind, QStringView text)
{
    // Texts longer than a Piece holds are not cached and are formatted again on every call.
    if (text.size() > qsizetype(std::size(Piece().text)))
        return;
    Piece& piece = cache[slot(key, kind)];
    piece.key = key;
    piece.kind = kind;
    piece.length = static_cast<uint8_t>(text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), piece.text);
}

void TextFormContext::appendDateTime(TextBuffer& out, double days)
{
    const auto key = std::bit_cast<uint64_t>(days);
    if (const Piece* piece = findPiece(m_dateTimes, key, 1)) {
        out.text(QStringView(piece->text, piece->length));
        return;
    }
    const qsizetype start = out.size();
    writeDateTime(out, days);
    storePiece(m_dateTimes, key, 1, out.since(start));
}

void TextFormContext::appendFixed(TextBuffer& out, double value, int precision, int digits)
{
    const auto key = std::bit_cast<uint64_t>(value);
    // The 0x10000 bit keeps kind from ever equalling the date-time kind 1, and precision and digit
    // count separate formats of the same value; for example, precision 15 and digits 2 give
    // 0x10F02.
    const auto kind = static_cast<uint32_t>(0x10000 | precision << 8 | digits);
    if (const Piece* piece = findPiece(m_fixed, key, kind)) {
        out.text(QStringView(piece->text, piece->length));
        return;
    }
    const qsizetype start = out.size();
    writeFixed(out, value, precision, digits);
    storePiece(m_fixed, key, kind, out.since(start));
}

void TextFormContext::writeDateTime(TextBuffer& out, double days)
{
    // An uncompiled format, NaN, negative days or days at or past MaxFastDays go to the general
    // conversion.
    if (!m_timeCompiled || !(days >= 0 && days < MaxFastDays)) {
        out.text(DateTimeText::dateTimeText(days, m_regional));
        return;
    }
    // Rounded to the millisecond exactly as the base conversion does.
    const int64_t totalMs = roundHalfEven(days * MsPerDay);
    // For example, 1.75 days is 151200000 ms: day 1, and 64800000 ms into it, which is 18:00:00.
    const int64_t day = totalMs / 86400000;
    const int64_t msOfDay = totalMs % 86400000;
    out.text(dateText(day));
    // At midnight only the date is written, the same text dateText returns for a whole day.
    if (msOfDay == 0)
        return;
    out.ch(' ');
    // Milliseconds are dropped, since no compiled token shows them.
    const int seconds = static_cast<int>(msOfDay / 1000);
    const int hour = seconds / 3600;
    const int minute = seconds / 60 % 60;
    const int second = seconds % 60;
    for (const TimeToken& token : m_time) {
        int value = 0;
        switch (token.kind) {
        case TimeToken::Literal:
            out.ch(token.literal);
            continue;
        case TimeToken::Hour24: value = hour; break;
        // On the 12-hour clock, hours 0 and 12 show as 12, and 13 shows as 1.
        case TimeToken::Hour12: value = hour % 12 == 0 ? 12 : hour % 12; break;
        case TimeToken::Minute: value = minute; break;
        case TimeToken::Second: value = second; break;
        }
        if (token.width == 2 && value < 10)
            out.ch('0');
        out.decimal(value);
    }
}

void TextFormContext::writeFixed(TextBuffer& out, double value, int precision, int digits) const
{
    const double magnitude = std::fabs(value);
    // Non-finite values, out-of-range precision or digits, and magnitudes that already need more
    // integer digits than precision allows go to NumberText.
    if (!std::isfinite(value) || precision < 1 || precision > 15 || digits < 0 || digits > 15
        || magnitude >= Pow10[precision]) {
        out.text(NumberText::fixed(value, precision, digits, m_regional));
        return;
    }
    // Digits before the point decide how many decimals the precision leaves.
    int valueDigits = 0;
    // For example, 123.456 with precision 5 and digits 3 gives valueDigits 3, decimals 2, scaled
    // 12346, written as 123, the separator, then 460.
    while (valueDigits < precision && magnitude >= Pow10[valueDigits])
        ++valueDigits;
    const int decimals = std::min(digits, precision - valueDigits);
    const uint64_t scaled = roundProductHalfAway(magnitude, Pow10[decimals]);
    // Written backwards: padding zeros, decimals, separator, integer digits.
    char16_t text[48];
    char16_t* const end = text + std::size(text);
    char16_t* p = end;
    for (int i = decimals; i < digits; ++i)
        *--p = u'0';
    uint64_t rest = scaled;
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
    }
    if (digits > 0)
        *--p = static_cast<char16_t>(m_regional.decimalSeparator.unicode());
    int intDigits = 0;
    do {
        *--p = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
        ++intDigits;
    } while (rest != 0);
    // For example, 99.6 with precision 2 and digits 1 has no decimals left, rounds to 100, and
    // three integer digits exceed the precision.
    if (intDigits > precision) {
        // Rounding carried into a digit beyond the precision: general format.
        out.text(NumberText::fixed(value, precision, digits, m_regional));
        return;
    }
    // A value that rounds to zero is printed without a minus sign; for example, -0.001 with two
    // decimals gives 0, the separator, then 00.
    if (value < 0 && scaled != 0)
        *--p = u'-';
    out.text16(p, end - p);
}

void TextFormContext::appendCodePage(TextBuffer& out, QByteArrayView bytes) const
{
    // Bytes go straight through as Latin-1 only when the code page keeps ASCII and every byte is
    // printable ASCII.
    if (m_asciiSafe) {
        bool ascii = true;
        for (char c : bytes) {
            if (static_cast<uchar>(c) >= 0x80 || static_cast<uchar>(c) < 0x20) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            out.latin1(bytes.data(), bytes.size());
            return;
        }
    }
    // Anything else, including control bytes, is decoded through the configured code page.
    out.text(CodePage(m_regional.codePage).decode(bytes.data(), static_cast<int>(bytes.size())));
}
