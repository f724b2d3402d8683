#include "device/textformcontext.h"

#include "base/codepage.h"
#include "base/datetime.h"
#include "base/numbertext.h"
#include "device/textbuffer.h"

#include <cmath>
#include <memory>

namespace {

constexpr double MsPerDay = 86400000.0;
// Record date-times up to the year 9999 take the fast path.
constexpr double MaxFastDays = 2958466.0;

constexpr double Pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                            1e11, 1e12, 1e13, 1e14, 1e15};

// Nearest integer to the exact product a * b, halves away from zero; a >= 0 and
// b a power of ten, the product below 2^52. The fused multiply-add gives the
// rounding error of the product, which decides a product that lands on a half.
double roundProductHalfAway(double a, double b)
{
    const double p = a * b;
    const double error = std::fma(a, b, -p);
    const double floorP = std::floor(p);
    const double frac = p - floorP;
    if (frac == 0.5)
        return error < 0 ? floorP : floorP + 1;
    return frac > 0.5 ? floorP + 1 : floorP;
}

} // namespace

TextFormContext::TextFormContext(const RegionalSettings& regional) : m_regional(regional)
{
    // A code page that maps ASCII to itself lets identifiers skip iconv.
    QByteArray ascii;
    for (int c = 0x20; c < 0x7F; ++c)
        ascii.append(char(c));
    const CodePage codePage(regional.codePage);
    m_asciiSafe = codePage.isValid() && codePage.decode(ascii) == QLatin1String(ascii);
    compileTimeFormat();
}

TextFormContext& TextFormContext::forSettings(const RegionalSettings& regional)
{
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
        if (token.kind == TimeToken::Literal) {
            m_time.push_back(token);
            ++i;
            continue;
        }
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
    DateEntry& entry = m_dates[static_cast<size_t>(day) % m_dates.size()];
    if (entry.day != day) {
        // At exactly midnight the date-time text is the date alone.
        entry.text = DateTimeText::dateTimeText(static_cast<double>(day), m_regional);
        entry.day = day;
    }
    return entry.text;
}

void TextFormContext::appendDateTime(TextBuffer& out, double days)
{
    if (!m_timeCompiled || !(days >= 0 && days < MaxFastDays)) {
        out.text(DateTimeText::dateTimeText(days, m_regional));
        return;
    }
    // Rounded to the millisecond exactly as the base conversion does.
    const auto totalMs = static_cast<int64_t>(std::nearbyint(days * MsPerDay));
    const int64_t day = totalMs / 86400000;
    const int64_t msOfDay = totalMs % 86400000;
    out.text(dateText(day));
    if (msOfDay == 0)
        return;
    out.ch(' ');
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
        case TimeToken::Hour12: value = hour % 12 == 0 ? 12 : hour % 12; break;
        case TimeToken::Minute: value = minute; break;
        case TimeToken::Second: value = second; break;
        }
        if (token.width == 2 && value < 10)
            out.ch('0');
        out.decimal(value);
    }
}

void TextFormContext::appendFixed(TextBuffer& out, double value, int precision, int digits) const
{
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value) || precision > 15 || digits > 15 || digits < 0 || magnitude >= Pow10[precision]) {
        out.text(NumberText::fixed(value, precision, digits, m_regional));
        return;
    }
    // Digits before the point decide how many decimals the precision leaves.
    int intDigits = 0;
    while (intDigits < precision && magnitude >= Pow10[intDigits])
        ++intDigits;
    const int decimals = std::min(digits, precision - intDigits);
    const auto scaled = static_cast<uint64_t>(roundProductHalfAway(magnitude, Pow10[decimals]));
    const auto unit = static_cast<uint64_t>(Pow10[decimals]);
    if (scaled / unit >= static_cast<uint64_t>(Pow10[precision])) {
        // Rounding carried into a digit beyond the precision: general format.
        out.text(NumberText::fixed(value, precision, digits, m_regional));
        return;
    }
    if (value < 0 && scaled != 0)
        out.ch('-');
    out.unsignedDecimal(scaled / unit);
    if (digits == 0)
        return;
    out.ch(m_regional.decimalSeparator);
    uint64_t fraction = scaled % unit;
    char fractionDigits[16];
    for (int i = decimals - 1; i >= 0; --i) {
        fractionDigits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out.latin1(fractionDigits, decimals);
    for (int i = decimals; i < digits; ++i)
        out.ch('0');
}

void TextFormContext::appendCodePage(TextBuffer& out, QByteArrayView bytes) const
{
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
    out.text(CodePage(m_regional.codePage).decode(bytes.data(), static_cast<int>(bytes.size())));
}
