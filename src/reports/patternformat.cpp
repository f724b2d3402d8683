/*
 * Formats patterns of the form %[index:][-][width][.precision]conversion with typed arguments.
 * Parser reads one directive after a '%'. parsePattern only lists the directives, while Formatter
 * walks the pattern, copies literal text, resolves '*' values and the argument index, checks the
 * argument's kind, converts the value, optionally escapes text and pads it. Output is capped at
 * MaxPatternOutput characters. Every error is a PatternError carrying the pattern, the position
 * and the directive's text.
 */
#include "reports/patternformat.h"

#include "base/numbertext.h"
#include "base/regionalsettings.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Widths and precisions above this are refused: a mistyped template must not
// make a report of gigabytes.
constexpr int MaxWidth = 65535;
// A double carries 17 significant decimal digits; further digits are zeros.
constexpr int MaxDigits = 17;
// Used by e and g when no precision is given, and for integer parts longer than MaxFloatPrecision
// digits.
constexpr int DefaultFloatPrecision = 15;
constexpr int MaxFloatPrecision = 18;

// The letter is lowered before this lookup, so "%D" is read as "%d".
const QString Conversions = QStringLiteral("duxefgnms");

// Digits past those a double carries are written as zeros; exponents have at
// least three digits; an integer part longer than MaxFloatPrecision digits is
// written in general form with the default precision.
NumberText::FloatStyle floatStyle()
{
    NumberText::FloatStyle style;
    style.carriedDigits = MaxDigits;
    style.minExponentDigits = 3;
    style.longIntegerPrecision = DefaultFloatPrecision;
    return style;
}

// Precision pads the digits only, not the sign: magnitude 42 with precision 5 gives "00042", or
// "-00042" when negative.
QString integerText(int64_t magnitude, bool negative, int precision)
{
    QString digits = QString::number(magnitude);
    if (precision > digits.size())
        digits = digits.rightJustified(precision, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("PatternFormat", text);
}

class Parser
{
public:
    explicit Parser(const QString& pattern) : m_pattern(pattern) {}

    // At a percent sign that is not doubled: reads one directive.
    PatternDirective read(qsizetype start)
    {
        PatternDirective d;
        d.position = start;
        m_pos = start + 1;

        int number = -1;
        bool star = false;
        const qsizetype afterPercent = m_pos;
        // A number or '*' counts as an index only when ':' follows it; otherwise the parser
        // rewinds and reads it again as the width. "%3:d" has index 3, "%3d" has width 3.
        if (readNumber(&number, &star) && at() == QLatin1Char(':')) {
            d.index = number;
            d.indexFromArg = star;
            ++m_pos;
        } else {
            m_pos = afterPercent;
        }
        if (at() == QLatin1Char('-')) {
            d.leftAlign = true;
            ++m_pos;
        }
        if (readNumber(&number, &star)) {
            d.width = number;
            d.widthFromArg = star;
        }
        // A '.' with no number after it means precision 0, as in "%.f".
        if (at() == QLatin1Char('.')) {
            ++m_pos;
            if (readNumber(&number, &star)) {
                d.precision = number;
                d.precisionFromArg = star;
            } else {
                d.precision = 0;
            }
        }
        const QChar c = at().toLower();
        // The error quotes the directive up to and including the character that was not accepted.
        if (c.isNull() || !Conversions.contains(c)) {
            const qsizetype end = std::min(m_pos + 1, m_pattern.size());
            throw PatternError(m_pattern, start, m_pattern.mid(start, end - start),
                               c.isNull() ? tr("нет буквы преобразования") : tr("неизвестное преобразование"));
        }
        d.conversion = c;
        ++m_pos;
        d.text = m_pattern.mid(start, m_pos - start);
        // A value of -1 from '*' passes here; values that come from arguments are checked in
        // appendDirective.
        if (d.index > MaxWidth || d.width > MaxWidth || d.precision > MaxWidth)
            throw PatternError(m_pattern, start, d.text, tr("слишком большое число"));
        return d;
    }

    qsizetype end() const { return m_pos; }

private:
    QChar at() const { return m_pos < m_pattern.size() ? m_pattern[m_pos] : QChar(); }

    bool readNumber(int* number, bool* star)
    {
        *star = false;
        if (at() == QLatin1Char('*')) {
            ++m_pos;
            *star = true;
            *number = -1;
            return true;
        }
        // isDigit also accepts non-ASCII digits; the check against '9' keeps only '0' to '9'.
        if (!at().isDigit() || at().unicode() > '9')
            return false;
        int64_t value = 0;
        while (at().isDigit() && at().unicode() <= '9') {
            // The value saturates at MaxWidth + 1, so a long digit run such as "99999999999"
            // cannot overflow. It stays 65536 and is refused by read.
            value = std::min<int64_t>(value * 10 + (at().unicode() - '0'), int64_t(MaxWidth) + 1);
            ++m_pos;
        }
        *number = static_cast<int>(value);
        return true;
    }

    const QString& m_pattern;
    qsizetype m_pos = 0;
};

} // namespace

QString PatternArg::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Integer: return tr("целое");
    case Kind::Float: return tr("дробное");
    case Kind::Text: return tr("текст");
    }
    return {};
}

PatternArg::Kind PatternDirective::argKind() const
{
    // Every conversion other than d, u, x and s (that is e, f, g, n and m) takes a Float argument.
    switch (conversion.unicode()) {
    case 'd':
    case 'u':
    case 'x':
        return PatternArg::Kind::Integer;
    case 's':
        return PatternArg::Kind::Text;
    default:
        return PatternArg::Kind::Float;
    }
}

namespace {

QString errorMessage(const QString& pattern, qsizetype position, const QString& directive, const QString& reason)
{
    constexpr qsizetype Shown = 200;
    // Patterns longer than 200 characters are cut in the message, and the position is shown
    // 1-based.
    QString shown = pattern.size() > Shown ? pattern.left(Shown) + QStringLiteral("…") : pattern;
    return tr("Неверный шаблон \"%1\": директива \"%2\" в позиции %3: %4")
        .arg(shown, directive, QString::number(position + 1), reason);
}

} // namespace

PatternError::PatternError(const QString& pattern, qsizetype position, const QString& directive,
                           const QString& reason)
    : std::runtime_error(errorMessage(pattern, position, directive, reason).toStdString())
    , m_pattern(pattern)
    , m_position(position)
    , m_directive(directive)
    , m_reason(reason)
    , m_message(errorMessage(pattern, position, directive, reason))
{
}

QList<PatternDirective> parsePattern(const QString& pattern)
{
    QList<PatternDirective> directives;
    Parser parser(pattern);
    // "%%" is skipped as a literal and never becomes a directive; after a directive the scan
    // resumes where the parser stopped.
    for (qsizetype i = 0; i < pattern.size();) {
        if (pattern[i] != QLatin1Char('%')) {
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('%')) {
            i += 2;
            continue;
        }
        directives.append(parser.read(i));
        i = parser.end();
    }
    return directives;
}

QString htmlEscaped(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': result += QLatin1String("&amp;"); break;
        case '<': result += QLatin1String("&lt;"); break;
        case '>': result += QLatin1String("&gt;"); break;
        case '"': result += QLatin1String("&quot;"); break;
        case '\'': result += QLatin1String("&#39;"); break;
        default: result += c; break;
        }
    }
    return result;
}

namespace {

// The text of one conversion, before padding; precision < 0: none given.
QString conversionText(QChar conversion, const PatternArg& a, int precision, const RegionalSettings& regional)
{
    const NumberText::FloatStyle style = floatStyle();
    // e and g get a precision clamped to 1..18, 15 when none is given, so "%.0e" uses 1. f and n
    // get 2 decimals by default.
    const int floatPrecision = std::clamp(precision < 0 ? DefaultFloatPrecision : precision, 1, MaxFloatPrecision);
    const int decimals = precision < 0 ? 2 : std::min(precision, MaxFloatPrecision);
    switch (conversion.unicode()) {
    case 'd': {
        const int64_t v = a.integer();
        return integerText(v < 0 ? -v : v, v < 0, precision);
    }
    case 'u':
        // The value is taken as 32-bit unsigned: -1 gives 4294967295.
        return integerText(static_cast<uint32_t>(a.integer()), false, precision);
    case 'x': {
        // Upper-case hex of the low 32 bits: 255 gives "FF", and "%.4x" gives "00FF".
        const QString text = QString::number(static_cast<uint32_t>(a.integer()), 16).toUpper();
        return precision > text.size() ? text.rightJustified(precision, QLatin1Char('0')) : text;
    }
    case 'e':
        return NumberText::scientific(a.real(), floatPrecision, regional, style);
    case 'f':
        return NumberText::fixed(a.real(), MaxFloatPrecision, decimals, regional, style);
    case 'g':
        return NumberText::general(a.real(), regional, floatPrecision, style);
    case 'n':
        return NumberText::number(a.real(), decimals, regional, MaxFloatPrecision, style);
    case 'm':
        // Without a precision, the regional currency decimals are used, clamped to 0..18.
        return NumberText::currency(a.real(), regional,
                                    precision < 0 ? std::clamp(regional.currencyDecimals, 0, MaxFloatPrecision)
                                                  : std::min(precision, MaxFloatPrecision),
                                    MaxFloatPrecision, style);
    case 's':
        // For text, precision truncates: "%.3s" of "abcdef" gives "abc".
        return precision >= 0 ? a.text().left(precision) : a.text();
    }
    return {};
}

// One run of formatPattern: the text so far and the argument after the one used last.
class Formatter
{
public:
    Formatter(const QString& pattern, const PatternArgs& args, const RegionalSettings& regional, TextArgs textArgs)
        : m_pattern(pattern), m_args(args), m_regional(regional), m_textArgs(textArgs), m_parser(pattern)
    {
        m_result.reserve(pattern.size() + 16);
    }

    QString run()
    {
        for (qsizetype i = 0; i < m_pattern.size();) {
            const QChar c = m_pattern[i];
            if (c != QLatin1Char('%')) {
                // Literals are appended one character at a time, so the output limit is checked
                // before each one.
                appendLiteral(i, QString(c), c);
                ++i;
            } else if (i + 1 < m_pattern.size() && m_pattern[i + 1] == QLatin1Char('%')) {
                // "%%" adds a single '%'; its two-character form is what a length error quotes.
                appendLiteral(i, QStringLiteral("%%"), QLatin1Char('%'));
                i += 2;
            } else {
                m_directive = m_parser.read(i);
                i = m_parser.end();
                appendDirective();
            }
        }
        return m_result;
    }

private:
    [[noreturn]] void tooLong(qsizetype position, const QString& directive) const
    {
        throw PatternError(m_pattern, position, directive, tr("текст длиннее %1 знаков").arg(MaxPatternOutput));
    }

    [[noreturn]] void fail(const QString& reason) const
    {
        throw PatternError(m_pattern, m_directive.position, m_directive.text, reason);
    }

    void appendLiteral(qsizetype position, const QString& directive, QChar c)
    {
        if (m_result.size() >= MaxPatternOutput)
            tooLong(position, directive);
        m_result += c;
    }

    const PatternArg& argument(qsizetype index) const
    {
        if (index < 0 || index >= m_args.size())
            fail(tr("нет аргумента %1 (аргументов %2)").arg(index).arg(m_args.size()));
        return m_args[index];
    }

    // A '*' takes the next argument, which must be an integer.
    int starValue()
    {
        const PatternArg& a = argument(m_next++);
        if (a.kind() != PatternArg::Kind::Integer)
            fail(tr("'*' требует целого аргумента, а аргумент %1 — %2")
                     .arg(m_next - 1)
                     .arg(PatternArg::kindName(a.kind())));
        return a.integer();
    }

    void appendDirective()
    {
        const PatternDirective& d = m_directive;
        // '*' values are taken in order: index, width, then precision, each from the next
        // argument, before the value's own argument. With args 8, 2 and 3.14 (and a '.'
        // separator), "%*.*f" gives "    3.14".
        const int index = d.indexFromArg ? starValue() : d.index;
        bool leftAlign = d.leftAlign;
        int width = d.width;
        if (d.widthFromArg) {
            width = starValue();
            if (width < 0) {
                leftAlign = true;
                // A negative '*' width means left-align. INT32_MIN cannot be negated, so it
                // becomes MaxWidth + 1 and is refused just below.
                width = width == INT32_MIN ? MaxWidth + 1 : -width;
            }
        }
        const int precision = d.precisionFromArg ? starValue() : d.precision;
        if (width > MaxWidth || precision > MaxWidth)
            fail(tr("слишком большое число"));
        // An explicit index moves the cursor, and later directives without an index continue after
        // it: "%1:s %s" uses arguments 1 and then 2.
        if (index >= 0)
            m_next = index;

        const qsizetype argIndex = m_next;
        const PatternArg& a = argument(argIndex);
        m_next = argIndex + 1;
        if (a.kind() != d.argKind())
            fail(tr("аргумент %1 — %2, а нужно %3")
                     .arg(argIndex)
                     .arg(PatternArg::kindName(a.kind()), PatternArg::kindName(d.argKind())));

        QString text = conversionText(d.conversion, a, precision, m_regional);
        // Padding counts the characters as shown, so "<b" pads as 2 characters even though
        // escaping makes it "&lt;b".
        const qsizetype length = text.size();   // as shown, before HTML escaping
        if (d.conversion == QLatin1Char('s') && m_textArgs == TextArgs::HtmlEscaped)
            text = htmlEscaped(text);
        // The limit check counts the padded width plus the extra characters that escaping added.
        if (m_result.size() + std::max<qsizetype>(width, length) + (text.size() - length) > MaxPatternOutput)
            tooLong(d.position, d.text);
        if (width > length) {
            const QString padding(width - length, QLatin1Char(' '));
            text = leftAlign ? text + padding : padding + text;
        }
        m_result += text;
    }

    const QString& m_pattern;
    const PatternArgs& m_args;
    const RegionalSettings& m_regional;
    const TextArgs m_textArgs;
    Parser m_parser;
    PatternDirective m_directive;
    QString m_result;
    qsizetype m_next = 0;
};

} // namespace

QString formatPattern(const QString& pattern, const PatternArgs& args, const RegionalSettings& regional,
                      TextArgs textArgs)
{
    // A new Formatter is made for each call, so no cursor or output carries over between calls.
    return Formatter(pattern, args, regional, textArgs).run();
}
