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
constexpr int DefaultFloatPrecision = 15;
constexpr int MaxFloatPrecision = 18;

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
        if (c.isNull() || !Conversions.contains(c)) {
            const qsizetype end = std::min(m_pos + 1, m_pattern.size());
            throw PatternError(m_pattern, start, m_pattern.mid(start, end - start),
                               c.isNull() ? tr("нет буквы преобразования") : tr("неизвестное преобразование"));
        }
        d.conversion = c;
        ++m_pos;
        d.text = m_pattern.mid(start, m_pos - start);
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
        if (!at().isDigit() || at().unicode() > '9')
            return false;
        int64_t value = 0;
        while (at().isDigit() && at().unicode() <= '9') {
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

QString formatPattern(const QString& pattern, const PatternArgs& args, const RegionalSettings& regional,
                      TextArgs textArgs)
{
    QString result;
    result.reserve(pattern.size() + 16);
    Parser parser(pattern);
    qsizetype next = 0;   // argument after the one used last

    auto tooLong = [&](qsizetype position, const QString& directive) {
        throw PatternError(pattern, position, directive, tr("текст длиннее %1 знаков").arg(MaxPatternOutput));
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            if (result.size() >= MaxPatternOutput)
                tooLong(i, QString(c));
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('%')) {
            if (result.size() >= MaxPatternOutput)
                tooLong(i, QStringLiteral("%%"));
            result += QLatin1Char('%');
            i += 2;
            continue;
        }
        const PatternDirective d = parser.read(i);
        i = parser.end();

        auto fail = [&](const QString& reason) { throw PatternError(pattern, d.position, d.text, reason); };
        auto argument = [&](qsizetype index) -> const PatternArg& {
            if (index < 0 || index >= args.size())
                fail(tr("нет аргумента %1 (аргументов %2)").arg(index).arg(args.size()));
            return args[index];
        };
        auto starValue = [&]() -> int {
            const PatternArg& a = argument(next++);
            if (a.kind() != PatternArg::Kind::Integer)
                fail(tr("'*' требует целого аргумента, а аргумент %1 — %2")
                         .arg(next - 1)
                         .arg(PatternArg::kindName(a.kind())));
            return a.integer();
        };

        int index = d.index;
        if (d.indexFromArg)
            index = starValue();
        bool leftAlign = d.leftAlign;
        int width = d.width;
        if (d.widthFromArg) {
            width = starValue();
            if (width < 0) {
                leftAlign = true;
                width = width == INT32_MIN ? MaxWidth + 1 : -width;
            }
        }
        int precision = d.precision;
        if (d.precisionFromArg)
            precision = starValue();
        if (width > MaxWidth || precision > MaxWidth)
            fail(tr("слишком большое число"));
        if (index >= 0)
            next = index;

        const qsizetype argIndex = next;
        const PatternArg& a = argument(argIndex);
        next = argIndex + 1;
        if (a.kind() != d.argKind())
            fail(tr("аргумент %1 — %2, а нужно %3")
                     .arg(argIndex)
                     .arg(PatternArg::kindName(a.kind()), PatternArg::kindName(d.argKind())));

        const NumberText::FloatStyle style = floatStyle();
        QString text;
        qsizetype shownLength = -1;   // length before HTML escaping
        switch (d.conversion.unicode()) {
        case 'd': {
            const int64_t v = a.integer();
            text = integerText(v < 0 ? -v : v, v < 0, precision);
            break;
        }
        case 'u':
            text = integerText(static_cast<uint32_t>(a.integer()), false, precision);
            break;
        case 'x':
            text = QString::number(static_cast<uint32_t>(a.integer()), 16).toUpper();
            if (precision > text.size())
                text = text.rightJustified(precision, QLatin1Char('0'));
            break;
        case 'e': {
            int p = precision < 0 ? DefaultFloatPrecision : precision;
            p = std::clamp(p, 1, MaxFloatPrecision);
            text = NumberText::scientific(a.real(), p, regional, style);
            break;
        }
        case 'f':
            text = NumberText::fixed(a.real(), MaxFloatPrecision,
                                     precision < 0 ? 2 : std::min(precision, MaxFloatPrecision), regional, style);
            break;
        case 'g': {
            int p = precision < 0 ? DefaultFloatPrecision : precision;
            p = std::clamp(p, 1, MaxFloatPrecision);
            text = NumberText::general(a.real(), regional, p, style);
            break;
        }
        case 'n':
            text = NumberText::number(a.real(), precision < 0 ? 2 : std::min(precision, MaxFloatPrecision),
                                      regional, MaxFloatPrecision, style);
            break;
        case 'm':
            text = NumberText::currency(a.real(), regional,
                                        precision < 0 ? std::clamp(regional.currencyDecimals, 0, MaxFloatPrecision)
                                                      : std::min(precision, MaxFloatPrecision),
                                        MaxFloatPrecision, style);
            break;
        case 's':
            text = precision >= 0 ? a.text().left(precision) : a.text();
            if (textArgs == TextArgs::HtmlEscaped) {
                shownLength = text.size();
                text = htmlEscaped(text);
            }
            break;
        }

        const qsizetype length = shownLength >= 0 ? shownLength : text.size();
        if (result.size() + std::max<qsizetype>(width, length) + (text.size() - length) > MaxPatternOutput)
            tooLong(d.position, d.text);
        if (width > length) {
            const QString padding(width - length, QLatin1Char(' '));
            text = leftAlign ? text + padding : padding + text;
        }
        result += text;
    }
    return result;
}
