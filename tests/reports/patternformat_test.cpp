#include "base/regionalsettings.h"
#include "reports/patternformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

RegionalSettings testRegional()
{
    RegionalSettings r;
    r.decimalSeparator = QLatin1Char(',');
    r.thousandSeparator = QStringLiteral(" ");
    r.currencyString = QStringLiteral("р.");
    r.currencyFormat = 2;
    r.currencyDecimals = 2;
    return r;
}

struct FormatCase
{
    const char* pattern;
    PatternArgs args;
    const char* expected;
};

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(PatternFormat, ConversionsFlagsAndIndexes)
{
    const QString s = QStringLiteral("abc");
    const FormatCase cases[] = {
        // d u x
        {"%d", {42}, "42"},
        {"%d", {-42}, "-42"},
        {"%D|%5d|%-5d|", {1, 42, 42}, "1|   42|42   |"},
        {"%.4d", {-42}, "-0042"},
        {"%.1d", {123}, "123"},
        {"%d", {int32_t(INT_MIN)}, "-2147483648"},
        {"%u", {-1}, "4294967295"},
        {"%u", {7}, "7"},
        {"%x|%X|%.4x", {255, -1, 10}, "FF|FFFFFFFF|000A"},
        // e: one digit, separator, precision significant digits, E, sign, three exponent digits
        {"%e", {1234.5}, "1,23450000000000E+003"},
        {"%.3e", {1234.5}, "1,23E+003"},
        {"%.3e", {-0.000123456}, "-1,23E-004"},
        {"%.1e", {5.0}, "5E+000"},
        {"%.2e", {0.0}, "0,0E+000"},
        {"%.2e", {9.96}, "1,0E+001"},
        // f: two decimals by default, halves away from zero
        {"%f", {3.14159}, "3,14"},
        {"%.0f", {2.5}, "3"},
        {"%.1f", {0.05}, "0,1"},
        {"%.3f", {-0.0004}, "0,000"},
        {"%f", {1234567.891}, "1234567,89"},
        {"%.2f", {-1.005}, "-1,00"},   // the double lies below the half
        {"%8.1f|", {75.0}, "    75,0|"},
        // g: shortest, fixed while the integer part fits the precision and the value is at least 0.00001
        {"%g", {0.5}, "0,5"},
        {"%g", {1234.5}, "1234,5"},
        {"%g", {100.0}, "100"},
        {"%g", {0.1 + 0.2}, "0,3"},
        {"%g", {0.00001}, "0,00001"},
        {"%g", {0.000001}, "1E-006"},
        {"%g", {1e20}, "1E020"},
        {"%.3g", {1234.5}, "1,23E003"},
        {"%g", {-2.0}, "-2"},
        // n: f with thousands separators
        {"%n", {1234567.891}, "1 234 567,89"},
        {"%.0n", {999.5}, "1 000"},
        {"%n", {-1234.5}, "-1 234,50"},
        {"%.1n", {12.34}, "12,3"},
        // m: money format of the regional settings
        {"%m", {1234.5}, "1 234,50 р."},
        {"%.0m", {2.5}, "3 р."},
        {"%m", {-5.0}, "-5,00 р."},
        // s
        {"%s|%5s|%-5s|%.2s|%s|", {s, s, s, s, QString()}, "abc|  abc|abc  |ab||"},
        {"%s", {u("Выборка")}, "Выборка"},
        // indexes: directives without one take the argument after the one used last
        {"%1:s %0:s", {QStringLiteral("a"), QStringLiteral("b")}, "b a"},
        {"%2:s %s %0:s %s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
         "c d a b"},
        {"%1:-4s|", {QStringLiteral("a"), QStringLiteral("b")}, "b   |"},
        // asterisk for width, precision and index, taken from the next argument
        {"%*d", {5, 42}, "   42"},
        {"%-*d|", {4, 7}, "7   |"},
        {"%*d|", {-4, 7}, "7   |"},
        {"%.*f", {1, 2.25}, "2,3"},
        {"%*.*f|", {7, 3, 3.14159}, "  3,142|"},
        {"%*:s", {1, QStringLiteral("x")}, "x"},
        // doubled percent signs; unused arguments are ignored
        {"%%", {}, "%"},
        {"100%%", {}, "100%"},
        {"%d%%", {40}, "40%"},
        {"%%d", {1}, "%d"},
        {"no directives", {1, 2.0, s}, "no directives"},
        {"", {}, ""},
    };
    const RegionalSettings regional = testRegional();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        try {
            EXPECT_EQ(formatPattern(u(c.pattern), c.args, regional), u(c.expected));
        } catch (const PatternError& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

TEST(PatternFormat, FloatsRoundTheExactBinaryValueOnce)
{
    const FormatCase cases[] = {
        // The nearest decimal text of 17 digits ends in 5; the value itself lies below the half.
        {"%.16g", {9.2467500000000005}, "9,24675"},
        {"%f", {225.535}, "225,53"},
        {"%.5m", {0.259685}, "0,25968 р."},
        // An exact half at the 17th digit goes away from zero.
        {"%.17e", {1238149735313913.25}, "1,2381497353139133E+015"},
        // Digits past the 17 a double carries are zeros.
        {"%.18e", {0.1}, "1,00000000000000010E-001"},
        {"%.18f", {0.1}, "0,100000000000000010"},
        {"%.18g", {0.1}, "0,10000000000000001"},
        {"%f", {100000000000000016.0}, "100000000000000020,00"},
        // An integer part beyond 18 digits: general form with 15 digits.
        {"%f", {1234567890123456789.0}, "1,23456789012346E018"},
        {"%n", {-1e20}, "-1E020"},
        {"%m|%m|%e|%g", {std::nan(""), -HUGE_VAL, HUGE_VAL, -HUGE_VAL}, "NAN|-INF|INF|-INF"},
    };
    const RegionalSettings regional = testRegional();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatPattern(u(c.pattern), c.args, regional), u(c.expected));
    }
}

TEST(PatternFormat, MoneyFormatsAndSeparatorsFollowTheRegionalSettings)
{
    RegionalSettings r = testRegional();
    r.currencyString = QStringLiteral("$");
    r.decimalSeparator = QLatin1Char('.');
    r.thousandSeparator = QStringLiteral(",");
    r.currencyDecimals = 1;
    const char* expected[] = {"1,234.5$", "$1,234.5", "1,234.5 $", "$ 1,234.5"};
    for (int format = 0; format < 4; ++format) {
        r.currencyFormat = format;
        EXPECT_EQ(formatPattern(QStringLiteral("%m"), {1234.5}, r), u(expected[format])) << format;
    }
    EXPECT_EQ(formatPattern(QStringLiteral("%.3m"), {1.0}, r), QStringLiteral("$ 1.000"));
    EXPECT_EQ(formatPattern(QStringLiteral("%n|%f|%e"), {1234.5, 1234.5, 1234.5}, r),
              QStringLiteral("1,234.50|1234.50|1.23450000000000E+003"));
}

TEST(PatternFormat, ErrorsNameThePatternAndTheDirective)
{
    struct ErrorCase
    {
        const char* pattern;
        PatternArgs args;
        const char* directive;
    };
    const QString text = QStringLiteral("t");
    const ErrorCase cases[] = {
        // malformed: a percent sign before something that is no conversion letter
        {"100% done", {}, "% "},
        {"rate 5%", {}, "%"},
        {"%k", {1}, "%k"},
        {"%5-d", {1}, "%5-"},
        {"%1:", {1}, "%1:"},
        {"%p", {1}, "%p"},
        // a conversion that does not fit its argument
        {"%d", {text}, "%d"},
        {"%d", {1.5}, "%d"},
        {"%s", {1}, "%s"},
        {"%f", {1}, "%f"},
        {"%x", {2.0}, "%x"},
        {"%m", {text}, "%m"},
        // past the last argument
        {"%s %s", {text}, "%s"},
        {"%3:s", {text, text}, "%3:s"},
        {"%d", {}, "%d"},
        // asterisk that is not an integer or past the end
        {"%*d", {text, 1}, "%*d"},
        {"%.*f", {1.5}, "%.*f"},
        // sizes that would blow a report up
        {"%999999d", {1}, "%999999d"},
    };
    const RegionalSettings regional = testRegional();
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        try {
            const QString result = formatPattern(u(c.pattern), c.args, regional);
            ADD_FAILURE() << "no error, result " << result.toStdString();
        } catch (const PatternError& e) {
            EXPECT_EQ(e.pattern(), u(c.pattern));
            EXPECT_EQ(e.directive(), u(c.directive));
            EXPECT_TRUE(e.message().contains(u(c.pattern))) << e.message().toStdString();
        }
    }
}

// Widths of 65535 repeated thousands of times would take gigabytes: the text
// of one pattern is bounded, and the error names the directive past the bound.
TEST(PatternFormat, OutputIsBounded)
{
    const RegionalSettings regional = RegionalSettings::russian();
    try {
        formatPattern(QStringLiteral("%0:65535d").repeated(4000), {int32_t(1)}, regional);
        ADD_FAILURE() << "no error";
    } catch (const PatternError& e) {
        EXPECT_EQ(e.directive(), QStringLiteral("%0:65535d"));
        EXPECT_EQ(e.position(), 16 * 9);
        EXPECT_TRUE(e.reason().contains(QString::number(MaxPatternOutput))) << e.message().toStdString();
    }
    EXPECT_THROW(formatPattern(QString(MaxPatternOutput + 1, QLatin1Char('x')), {}, regional), PatternError);
    EXPECT_EQ(formatPattern(QStringLiteral("%0:65535d").repeated(16), {int32_t(1)}, regional).size(), 16 * 65535);
}

TEST(PatternFormat, TextArgumentsCanBeHtmlEscaped)
{
    const RegionalSettings regional = testRegional();
    const QString hostile = QStringLiteral("<b>&'\"</b>");
    EXPECT_EQ(formatPattern(QStringLiteral("<td>%s</td>"), {hostile}, regional, TextArgs::HtmlEscaped),
              QStringLiteral("<td>&lt;b&gt;&amp;&#39;&quot;&lt;/b&gt;</td>"));
    EXPECT_EQ(formatPattern(QStringLiteral("<td>%s</td>"), {hostile}, regional), QStringLiteral("<td>") + hostile
                                                                                      + QStringLiteral("</td>"));
    // Precision and width count the characters shown, not the entities.
    EXPECT_EQ(formatPattern(QStringLiteral("%6.2s|"), {QStringLiteral("<<<")}, regional, TextArgs::HtmlEscaped),
              QStringLiteral("    &lt;&lt;|"));
}

TEST(PatternFormat, ParseListsTheDirectivesWithTheirParts)
{
    const QList<PatternDirective> directives =
        parsePattern(QStringLiteral("<td colspan=\"%d\">%1:-10.3s %%</td>%*.*f"));
    ASSERT_EQ(directives.size(), 3);
    EXPECT_EQ(directives[0].text, QStringLiteral("%d"));
    EXPECT_EQ(directives[0].position, 13);
    EXPECT_EQ(directives[0].argKind(), PatternArg::Kind::Integer);
    EXPECT_EQ(directives[1].text, QStringLiteral("%1:-10.3s"));
    EXPECT_EQ(directives[1].index, 1);
    EXPECT_TRUE(directives[1].leftAlign);
    EXPECT_EQ(directives[1].width, 10);
    EXPECT_EQ(directives[1].precision, 3);
    EXPECT_EQ(directives[1].argKind(), PatternArg::Kind::Text);
    EXPECT_TRUE(directives[2].widthFromArg);
    EXPECT_TRUE(directives[2].precisionFromArg);
    EXPECT_EQ(directives[2].conversion, QLatin1Char('f'));
    EXPECT_THROW(parsePattern(QStringLiteral("50% off")), PatternError);
}
