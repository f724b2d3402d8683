/*
 * Turns numbers into text with the regional decimal, thousand and currency settings, rounding
 * halves away from zero from the exact binary value of the double. Every floating path goes
 * through toDecimal, which picks a rounding position from the significant-digit precision and the
 * decimal limit, and roundAt, which prints with std::to_chars and rounds the text. The resulting
 * Decimal is laid out into a stack Builder by appendGeneral, appendFixed or scientific. FloatStyle
 * caps the digits carried, the exponent width and the precision used when a fixed number falls
 * back to general form.
 */
#include "base/numbertext.h"

#include "base/regionalsettings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace NumberText {

namespace {

// A decimal number 0.d1d2d3... x 10^exponent with significant digits only
// (no leading or trailing zeros); no digits for zero.
struct Decimal
{
    // fromPlain stops storing digits at this size, so a longer run is cut short rather than
    // written past the array.
    char digits[48];
    int count = 0;
    // The value is 0.digits × 10^exponent, so 12300 is "123" with exponent 5, and 0.05 is "5" with
    // exponent -1.
    int exponent = 0;
};

constexpr int MaxSignificant = 40;
constexpr int MaxDecimals = 40;

// Powers up to 1e22 are exact doubles, so the table supplies them without calling std::pow.
const double ExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double power10(int exponent)
{
    if (exponent >= 0 && exponent <= 22)
        return ExactPowers[exponent];
    if (exponent < 0 && exponent >= -22)
        return 1.0 / ExactPowers[-exponent];
    return std::pow(10.0, exponent);
}

// floor(log10(a)) for a > 0. Off by one only within a rounding error of a power
// of ten, where the rounding below gives the same digits either way.
int exponent10(double a)
{
    // log10 can land one off near a power of ten; the two comparisons with power10 move e back
    // into place.
    int e = static_cast<int>(std::floor(std::log10(a)));
    if (a < power10(e))
        --e;
    else if (a >= power10(e + 1))
        ++e;
    return e;
}

// True when the exact binary value a lies exactly halfway between two
// multiples of 10^-decimals: then a * 2 * 10^decimals is an odd integer, which
// for a = m * 2^e with m odd means e == -(decimals + 1).
bool isTie(double a, int decimals)
{
    int e2 = 0;
    const double mantissa = std::frexp(a, &e2);
    // frexp leaves the mantissa in [0.5, 1), so scaling it by 2^53 gives the integer significand.
    // Its trailing zeros are then moved into the exponent, which makes m odd.
    uint64_t m = static_cast<uint64_t>(std::ldexp(mantissa, 53));
    if (m == 0)
        return false;
    int e = e2 - 53;
    const int zeros = std::countr_zero(m);
    e += zeros;
    // Example: 0.125 = 1·2^-3 gives e = -3 = -(2+1), so at two decimals it lies halfway between
    // 0.12 and 0.13. Likewise 2.5 = 5·2^-1 is a tie at zero decimals.
    return e == -(decimals + 1);
}

// Adds one unit in the last place of a digit string ("0129.99" -> "0130.00");
// the string always has a leading zero to take a carry.
void incrementLast(char* text, int length)
{
    // Dots are skipped and each 9 becomes 0 and carries; the first other digit is raised, and the
    // walk stops there.
    for (int i = length - 1; i >= 0; --i) {
        if (text[i] == '.')
            continue;
        if (text[i] == '9') {
            text[i] = '0';
            continue;
        }
        ++text[i];
        return;
    }
}

void fromPlain(const char* text, int length, Decimal* result)
{
    // text: digits with at most one '.'.
    int intLength = length;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '.') {
            intLength = i;
            break;
        }
    }
    result->count = 0;
    // exponent starts at the integer length and drops once per leading zero, e.g. "00.13" gives 2
    // - 2 = 0, which means 0.13.
    int exponent = intLength;
    bool leading = true;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.')
            continue;
        if (leading && c == '0') {
            --exponent;
            continue;
        }
        leading = false;
        if (result->count < int(sizeof result->digits))
            result->digits[result->count++] = c;
    }
    // With trailing zeros stripped, count holds significant digits only; an all-zero text yields
    // count 0 and exponent 0.
    while (result->count > 0 && result->digits[result->count - 1] == '0')
        --result->count;
    result->exponent = result->count == 0 ? 0 : exponent;
}

// Rounds a (finite, >= 0) to the multiple of 10^position nearest to its exact
// binary value, halves away from zero.
void roundAt(double a, int position, Decimal* result)
{
    char buffer[512];
    // The '0' before start takes a carry out of the top digit, e.g. "099" -> "100", and it is
    // counted in every length below.
    buffer[0] = '0';
    char* const start = buffer + 1;
    char* const end = buffer + sizeof buffer;
    if (a == 0.0) {
        result->count = 0;
        result->exponent = 0;
        return;
    }
    if (position <= 0) {
        const int decimals = -position;
        // Printing one digit more keeps an exact half exact, so the rounding up is done here by
        // hand rather than left to to_chars.
        const bool tie = isTie(a, decimals);
        // A tie has exactly decimals + 1 digits after the point, the last a 5,
        // so it is printed exactly and rounded up by hand.
        auto printed = std::to_chars(start, end, a, std::chars_format::fixed, tie ? decimals + 1 : decimals);
        if (printed.ec != std::errc()) {
            result->count = 0;
            result->exponent = 0;
            return;
        }
        int length = static_cast<int>(printed.ptr - buffer);
        if (tie) {
            --length;   // drop the 5
            // With zero decimals the point is left last once the 5 is dropped, e.g. "02.5" ->
            // "02." -> "02", which the increment turns into "03".
            if (buffer[length - 1] == '.')
                --length;
            incrementLast(buffer, length);
        }
        fromPlain(buffer, length, result);
        return;
    }
    // Rounding left of the point: print every digit exactly (a value >= 1 has
    // at most 52 binary fraction digits) and round by the first dropped digit.
    auto printed = std::to_chars(start, end, a, std::chars_format::fixed, 60);
    if (printed.ec != std::errc()) {
        result->count = 0;
        result->exponent = 0;
        return;
    }
    const int length = static_cast<int>(printed.ptr - buffer);
    const int pointAt = static_cast<int>(std::find(buffer, buffer + length, '.') - buffer);
    const int keep = pointAt - position;   // characters kept, the leading zero included
    // keep <= 0 only when the value has fewer integer digits than position, so it is under a tenth
    // of 10^position and rounds to zero, e.g. 5 rounded at position 2.
    if (keep <= 0) {
        result->count = 0;
        result->exponent = 0;
        return;
    }
    // Every digit is exact, so the first dropped digit decides. Example: 12355 at position 2 gives
    // keep = 6 - 2 = 4; buffer[4] is '5', so the kept "0123" becomes "0124", and the zeroed tail
    // gives 12400.
    const bool up = buffer[keep] >= '5';
    for (int i = keep; i < pointAt; ++i)
        buffer[i] = '0';
    if (up)
        incrementLast(buffer, keep);
    fromPlain(buffer, pointAt, result);
}

// The digits of |value| rounded to `precision` significant digits and at most
// `decimals` digits after the point.
void toDecimal(double a, int precision, int decimals, Decimal* result)
{
    if (a == 0.0) {
        result->count = 0;
        result->exponent = 0;
        return;
    }
    const int e = exponent10(a);
    // Example: 123.456 with precision 4 and 2 decimals has e = 2, so position = max(-1, -2) = -1
    // and the result is 123.5; with 0 decimals it is 123.
    const int position = std::max(e - precision + 1, -decimals);
    roundAt(a, position, result);
    if (result->count > precision) {
        // The estimate of the exponent was one low; round again from the value.
        roundAt(a, position + (result->count - precision), result);
    }
}

// Text built in UTF-16 on the stack; one allocation for the QString.
class Builder
{
public:
    void append(char16_t c)
    {
        // Characters past 640 are not stored, which bounds every result to that length.
        if (m_length < int(sizeof m_text / sizeof m_text[0]))
            m_text[m_length++] = c;
    }
    void append(QChar c) { append(static_cast<char16_t>(c.unicode())); }
    void append(const QString& text)
    {
        for (QChar c : text)
            append(c);
    }
    void appendAscii(const char* text)
    {
        while (*text)
            append(static_cast<char16_t>(*text++));
    }
    void appendZeros(int count)
    {
        for (int i = 0; i < count; ++i)
            append(u'0');
    }
    QString toString() const { return QString(reinterpret_cast<const QChar*>(m_text), m_length); }

private:
    char16_t m_text[640];
    int m_length = 0;
};

bool appendSpecial(Builder& out, double value)
{
    if (std::isnan(value)) {
        out.appendAscii("NAN");
        return true;
    }
    if (std::isinf(value)) {
        out.appendAscii(value < 0 ? "-INF" : "INF");
        return true;
    }
    return false;
}

void appendExponent(Builder& out, int exponent, int minDigits, bool plusSign)
{
    out.append(u'E');
    if (exponent < 0)
        out.append(u'-');
    else if (plusSign)
        out.append(u'+');
    char digits[8] = {};
    // Example: exponent -5 with minDigits 3 gives "E-005". appendZeros adds nothing when the
    // number already has that many digits.
    const auto printed = std::to_chars(digits, digits + sizeof digits, std::abs(exponent));
    const int length = static_cast<int>(printed.ptr - digits);
    out.appendZeros(minDigits - length);
    for (int i = 0; i < length; ++i)
        out.append(static_cast<char16_t>(digits[i]));
}

// Integer digits (grouped by three when a separator is given), then exactly
// `decimals` digits after the decimal separator.
void appendFixedDigits(Builder& out, const Decimal& d, int decimals, const RegionalSettings& regional,
                       bool grouping)
{
    const int intDigits = std::max(d.exponent, 0);
    if (intDigits == 0) {
        out.append(u'0');
    } else {
        for (int i = 0; i < intDigits; ++i) {
            // A separator goes before each digit that leaves a multiple of three digits to its
            // right: 1234567 becomes 1,234,567.
            if (grouping && i > 0 && (intDigits - i) % 3 == 0)
                out.append(regional.thousandSeparator);
            out.append(static_cast<char16_t>(i < d.count ? d.digits[i] : '0'));
        }
    }
    if (decimals <= 0)
        return;
    out.append(regional.decimalSeparator);
    for (int k = 0; k < decimals; ++k) {
        // Digits outside the stored ones are zeros. For 0.05 (digits "5", exponent -1), the
        // indexes are -1 and then 0, so two decimals give "0.05".
        const int index = d.exponent + k;   // digit index of 10^-(k+1)
        out.append(static_cast<char16_t>(index >= 0 && index < d.count ? d.digits[index] : '0'));
    }
}

int carriedDigits(const FloatStyle& style)
{
    // Caps the significant digits taken from the double to 1..40, whatever precision the caller
    // asks for.
    return std::clamp(style.carriedDigits, 1, MaxSignificant);
}

int exponentDigits(const FloatStyle& style, int ownDefault)
{
    // A negative width means the caller's default; larger widths stop at 4 digits.
    return style.minExponentDigits < 0 ? ownDefault : std::min(style.minExponentDigits, 4);
}

void appendGeneral(Builder& out, double value, int precision, int minExponentDigits, int carried,
                   const RegionalSettings& regional)
{
    if (appendSpecial(out, value))
        return;
    precision = std::clamp(precision, 1, MaxSignificant);
    Decimal d;
    // The limit of 400 decimals lies below the smallest double's digits, so only precision limits
    // the rounding here.
    toDecimal(std::fabs(value), std::min(precision, carried), 400, &d);
    // Zero, negative zero included, prints as a bare "0" with no sign.
    if (d.count == 0) {
        out.append(u'0');
        return;
    }
    if (value < 0)
        out.append(u'-');
    // The form is scientific when the integer part needs more than precision digits, or when more
    // than four zeros follow the point. With precision 5, 1234567 becomes "1.2346E6"; 1e-5
    // (exponent -4) stays "0.00001", while 1e-6 gives "1E-6".
    if (d.exponent > precision || d.exponent < -4) {
        out.append(static_cast<char16_t>(d.digits[0]));
        if (d.count > 1) {
            out.append(regional.decimalSeparator);
            for (int i = 1; i < d.count; ++i)
                out.append(static_cast<char16_t>(d.digits[i]));
        }
        appendExponent(out, d.exponent - 1, minExponentDigits, false);
        return;
    }
    if (d.exponent <= 0) {
        out.append(u'0');
        out.append(regional.decimalSeparator);
        out.appendZeros(-d.exponent);
        for (int i = 0; i < d.count; ++i)
            out.append(static_cast<char16_t>(d.digits[i]));
        return;
    }
    for (int i = 0; i < d.exponent; ++i)
        out.append(static_cast<char16_t>(i < d.count ? d.digits[i] : '0'));
    if (d.count > d.exponent) {
        out.append(regional.decimalSeparator);
        for (int i = d.exponent; i < d.count; ++i)
            out.append(static_cast<char16_t>(d.digits[i]));
    }
}

// Fixed point with `digits` decimals; general format when the integer part
// needs more than `precision` digits.
void appendFixed(Builder& out, double value, int precision, int digits, const RegionalSettings& regional,
                 bool grouping, const FloatStyle& style)
{
    if (appendSpecial(out, value))
        return;
    precision = std::clamp(precision, 1, MaxSignificant);
    digits = std::clamp(digits, 0, MaxDecimals);
    const int carried = carriedDigits(style);
    Decimal d;
    toDecimal(std::fabs(value), std::min(precision, carried), digits, &d);
    // An integer part longer than precision digits cannot be shown fixed. It is reformatted in
    // general form with longIntegerPrecision when that is positive, and with an exponent width of
    // at most 4, taken from the decimals unless the style sets it.
    if (d.exponent > precision) {
        const int generalPrecision = style.longIntegerPrecision > 0 ? style.longIntegerPrecision : precision;
        appendGeneral(out, value, generalPrecision, exponentDigits(style, std::min(digits, 4)), carried, regional);
        return;
    }
    // No minus is shown when every digit shown is zero, so -0.001 at two decimals reads "0.00".
    if (value < 0 && d.count > 0)
        out.append(u'-');
    appendFixedDigits(out, d, digits, regional, grouping);
}

} // namespace

QString decimal(int64_t value)
{
    char buffer[24];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(printed.ptr - buffer));
}

QString hex(uint32_t value, int minDigits)
{
    static const char Digits[] = "0123456789ABCDEF";
    char buffer[16];
    int length = 0;
    // The do-while still emits one digit for zero, and minDigits is capped at the 16-character
    // buffer.
    do {
        buffer[length++] = Digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    minDigits = std::min(minDigits, int(sizeof buffer));
    while (length < minDigits)
        buffer[length++] = '0';
    std::reverse(buffer, buffer + length);
    return QString::fromLatin1(buffer, length);
}

QString fixed(double value, int precision, int digits, const RegionalSettings& regional, const FloatStyle& style)
{
    Builder out;
    // The same as number, except that thousands are not grouped.
    appendFixed(out, value, precision, digits, regional, false, style);
    return out.toString();
}

QString general(double value, const RegionalSettings& regional, int precision)
{
    Builder out;
    appendGeneral(out, value, precision, 0, MaxSignificant, regional);
    return out.toString();
}

QString general(double value, const RegionalSettings& regional, int precision, int minExponentDigits)
{
    Builder out;
    appendGeneral(out, value, precision, std::clamp(minExponentDigits, 0, 4), MaxSignificant, regional);
    return out.toString();
}

QString general(double value, const RegionalSettings& regional, int precision, const FloatStyle& style)
{
    Builder out;
    appendGeneral(out, value, precision, exponentDigits(style, 0), carriedDigits(style), regional);
    return out.toString();
}

QString number(double value, int digits, const RegionalSettings& regional, int precision, const FloatStyle& style)
{
    Builder out;
    appendFixed(out, value, precision, digits, regional, true, style);
    return out.toString();
}

QString scientific(double value, int precision, const RegionalSettings& regional, int minExponentDigits)
{
    FloatStyle style;
    style.minExponentDigits = std::clamp(minExponentDigits, 0, 4);
    return scientific(value, precision, regional, style);
}

QString scientific(double value, int precision, const RegionalSettings& regional, const FloatStyle& style)
{
    Builder out;
    if (appendSpecial(out, value))
        return out.toString();
    precision = std::clamp(precision, 1, MaxSignificant);
    Decimal d;
    toDecimal(std::fabs(value), std::min(precision, carriedDigits(style)), 400, &d);
    if (value < 0 && d.count > 0)
        out.append(u'-');
    out.append(static_cast<char16_t>(d.count > 0 ? d.digits[0] : '0'));
    // The mantissa always shows exactly precision digits, padded with zeros, and the exponent
    // always has a sign and three digits by default: 1234.5 at precision 3 gives "1.23E+003", and
    // zero gives "0.00E+000".
    if (precision > 1) {
        out.append(regional.decimalSeparator);
        for (int i = 1; i < precision; ++i)
            out.append(static_cast<char16_t>(i < d.count ? d.digits[i] : '0'));
    }
    appendExponent(out, d.count > 0 ? d.exponent - 1 : 0, exponentDigits(style, 3), true);
    return out.toString();
}

QString currency(double value, const RegionalSettings& regional, int digits, int precision, const FloatStyle& style)
{
    // A negative digit count selects the regional currency decimals.
    if (digits < 0)
        digits = regional.currencyDecimals;
    Builder amount;
    // NaN and infinities come back without the currency symbol.
    if (appendSpecial(amount, value))
        return amount.toString();
    // The amount is formatted unsigned, so that the minus can go in front of the whole currency
    // text.
    appendFixed(amount, std::fabs(value), precision, digits, regional, true, style);
    const QString number = amount.toString();
    // The value counts as negative only when a digit 1-9 is shown, so an amount that rounds to all
    // zeros gets no minus.
    const bool negative = value < 0 && std::any_of(number.begin(), number.end(), [](QChar c) {
        return c >= QLatin1Char('1') && c <= QLatin1Char('9');
    });
    QString result;
    // Format 0 puts the symbol after the amount and 1 before it, both with no space; 3 puts it
    // before with a space; any other value puts it after with a space. The minus, when present,
    // always goes first.
    switch (regional.currencyFormat) {
    case 0: result = number + regional.currencyString; break;
    case 1: result = regional.currencyString + number; break;
    case 3: result = regional.currencyString + QLatin1Char(' ') + number; break;
    default: result = number + QLatin1Char(' ') + regional.currencyString; break;
    }
    return negative ? QLatin1Char('-') + result : result;
}

} // namespace NumberText
