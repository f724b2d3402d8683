#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <variant>

struct RegionalSettings;

// One argument of a report pattern: a 32-bit signed integer, a floating value
// or a text. The kind decides which conversions fit it.
class PatternArg
{
public:
    enum class Kind { Integer, Float, Text };

    PatternArg(int32_t value) : m_value(value) {}
    PatternArg(double value) : m_value(value) {}
    PatternArg(const QString& value) : m_value(value) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    int32_t integer() const { return std::get<int32_t>(m_value); }
    double real() const { return std::get<double>(m_value); }
    const QString& text() const { return std::get<QString>(m_value); }

    // "целое", "дробное", "текст": used in messages.
    static QString kindName(Kind kind);

private:
    std::variant<int32_t, double, QString> m_value;
};

using PatternArgs = QList<PatternArg>;

// One directive of a pattern as written: %[index:][-][width][.precision]conversion,
// where index, width and precision may each be '*' (taken from the next argument).
struct PatternDirective
{
    qsizetype position = 0;   // of the percent sign
    QString text;             // the directive as written
    int index = -1;           // -1: none
    bool indexFromArg = false;
    bool leftAlign = false;
    int width = -1;           // -1: none
    bool widthFromArg = false;
    int precision = -1;       // -1: none
    bool precisionFromArg = false;
    QChar conversion;         // lower case: d u x e f g n m s

    // The argument kind the conversion needs.
    PatternArg::Kind argKind() const;
};

// A pattern that cannot be applied to its arguments. message() names the
// pattern and the directive at fault.
class PatternError : public std::runtime_error
{
public:
    PatternError(const QString& pattern, qsizetype position, const QString& directive, const QString& reason);

    const QString& message() const noexcept { return m_message; }
    const QString& pattern() const noexcept { return m_pattern; }
    qsizetype position() const noexcept { return m_position; }
    const QString& directive() const noexcept { return m_directive; }
    const QString& reason() const noexcept { return m_reason; }

private:
    QString m_pattern;
    qsizetype m_position;
    QString m_directive;
    QString m_reason;
    QString m_message;
};

// How text arguments are set into the result.
enum class TextArgs {
    AsIs,
    HtmlEscaped   // & < > " ' become entities, so a value cannot change a page
};

// Longest text one pattern may yield, in characters. A real section yields a
// few kilobytes; widths of 65535 repeated thousands of times must not take
// the memory of the workstation.
inline constexpr qsizetype MaxPatternOutput = 1 << 20;

// Applies a pattern to its arguments: every percent sign begins a directive, a
// doubled percent sign stands for one. Numbers follow the regional settings
// (decimal and thousands separators, money format). Throws PatternError, also
// when the text would be longer than MaxPatternOutput.
QString formatPattern(const QString& pattern, const PatternArgs& args, const RegionalSettings& regional,
                      TextArgs textArgs = TextArgs::AsIs);

// The directives of a pattern in order, doubled percent signs left out.
// Throws PatternError on a malformed directive.
QList<PatternDirective> parsePattern(const QString& pattern);

QString htmlEscaped(const QString& text);
