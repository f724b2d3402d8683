/*
 * Checks how NumberText turns numbers into text under RegionalSettings: the fixed and general
 * forms of doubles, decimal and hexadecimal integers, grouped numbers, scientific form and
 * currency, and the FloatStyle options. Each test starts from the Russian settings and sometimes
 * changes one field. It then compares the exact string produced. The expectations therefore pin
 * down rounding, separators, exponent layout, and the NAN and INF words.
 */
#include "base/numbertext.h"
#include "base/regionalsettings.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// The Russian settings group thousands with a no-break space, so grouped expectations put this
// character between digit groups.
const QString Nbsp = QString(QChar(0x00A0));

// One row of the fixed table. precision is the number of significant digits allowed, digits is the
// count after the decimal separator, and expected is the exact UTF-8 text.
struct FixedCase
{
    double value;
    int precision;
    int digits;
    const char* expected;
};

TEST(NumberText, FixedRoundsTheExactBinaryValueHalvesAwayFromZero)
{
    const RegionalSettings regional = RegionalSettings::russian();
    // Worked rows: {123.456, 4, 2} rounds to four significant digits, 123.5, then pads to two
    // decimals as "123,50". {99999.6, 5, 2} rounds to 100000, whose six integer digits exceed a
    // precision of 5, so the general form "1E05" is used. double(0.125f) is exactly a binary half
    // and rounds away from zero to "0,13". Negative zero and -0.001 lose their sign once they
    // round to zero.
    const FixedCase cases[] = {
        // Single-precision supply levels, widened before rounding.
        {double(0.125f), 5, 2, "0,13"},
        {double(4.1f), 5, 2, "4,10"},
        {double(12.6f), 5, 2, "12,60"},
        {double(-0.125f), 5, 2, "-0,13"},
        {double(13.35f), 5, 2, "13,35"},   // 13.3500003814...
        // Coordinates and odometers.
        {55.75, 10, 5, "55,75000"},
        {37.617635, 10, 5, "37,61763"},    // 37.6176349999999999...
        {-37.617635, 10, 5, "-37,61763"},
        {37.6176351, 10, 5, "37,61764"},
        {1234.5, 10, 1, "1234,5"},
        {1234.56, 10, 1, "1234,6"},
        {0.0, 10, 5, "0,00000"},
        {-0.0, 5, 2, "0,00"},
        {-0.001, 5, 2, "0,00"},
        // Exact halves in binary are rounded away from zero; near-halves by their exact value.
        {0.5, 5, 0, "1"},
        {2.5, 5, 0, "3"},
        {-2.5, 5, 0, "-3"},
        {0.375, 5, 2, "0,38"},
        {1.0625, 10, 3, "1,063"},
        {2.675, 10, 2, "2,67"},    // 2.67499999999999982...
        {1.005, 10, 2, "1,00"},    // 1.00499999999999989...
        // Fewer significant digits than decimals allow.
        {123.456, 5, 2, "123,46"},
        {123.456, 4, 2, "123,50"},
        {12345.678, 5, 2, "12346,00"},
        {9.99999, 3, 5, "10,00000"},
        // More integer digits than the precision: the general form.
        {99999.6, 5, 2, "1E05"},
        {123456.0, 5, 2, "1,2346E05"},
        {-123456.0, 5, 2, "-1,2346E05"},
        {12345678901.0, 10, 1, "1,23456789E10"},
    };
    for (const FixedCase& c : cases) {
        // The message names the value and both parameters, so a failing row can be found in the
        // table.
        EXPECT_EQ(NumberText::fixed(c.value, c.precision, c.digits, regional), QString::fromUtf8(c.expected))
            << "value " << c.value << " fix(" << c.precision << ", " << c.digits << ")";
    }
}

TEST(NumberText, FixedUsesTheRegionalDecimalSeparator)
{
    RegionalSettings regional = RegionalSettings::russian();
    // Only the separator changes. The second call also shows that fixed does no thousand grouping,
    // and that 1234567.25, an exact binary half, rounds up to ",3".
    regional.decimalSeparator = QLatin1Char('.');
    EXPECT_EQ(NumberText::fixed(55.75, 10, 5, regional), QStringLiteral("55.75000"));
    EXPECT_EQ(NumberText::fixed(1234567.25, 10, 1, regional), QStringLiteral("1234567.3"));
}

TEST(NumberText, GeneralHasFifteenSignificantDigitsAndNoTrailingZeros)
{
    const RegionalSettings regional = RegionalSettings::russian();
    // Rows for general with its default of 15 significant digits.
    const struct
    {
        double value;
        const char* expected;
    } cases[] = {
        {350000000000017.0, "350000000000017"},
        {1.5, "1,5"},
        {-2.5, "-2,5"},
        {100.0, "100"},
        {0.0, "0"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3.0, "0,333333333333333"},
        {2.0 / 3.0, "0,666666666666667"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {999999999999999.5, "1E15"},
        {123456789012345678.0, "1,23456789012346E17"},
        {0.00001, "0,00001"},
        {0.000001, "1E-6"},
        {-1.25e-7, "-1,25E-7"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    // Trailing zeros are dropped. 350000000000017 has exactly 15 digits and stays plain. 1e15
    // needs 16 integer digits and so goes to exponent form, and 999999999999999.5 rounds up to the
    // same "1E15". Small values stay plain down to 0.00001, while 0.000001 already takes an
    // exponent.
    for (const auto& c : cases)
        EXPECT_EQ(NumberText::general(c.value, regional), QString::fromUtf8(c.expected)) << c.value;
    // A third argument of 6 limits the result to six significant digits: 1234.5678 becomes
    // "1234,57".
    EXPECT_EQ(NumberText::general(1234.5678, regional, 6), QStringLiteral("1234,57"));
    // The fourth argument sets the minimum number of exponent digits, so 1e20 shows its exponent
    // as "020".
    EXPECT_EQ(NumberText::general(1e20, regional, 15, 3), QStringLiteral("1E020"));
}

TEST(NumberText, DecimalAndHexadecimal)
{
    EXPECT_EQ(NumberText::decimal(0), QStringLiteral("0"));
    EXPECT_EQ(NumberText::decimal(-5), QStringLiteral("-5"));
    EXPECT_EQ(NumberText::decimal(1234567), QStringLiteral("1234567"));
    // The most negative int64 has no positive counterpart, and its text must still come out whole.
    EXPECT_EQ(NumberText::decimal(std::numeric_limits<int64_t>::min()), QStringLiteral("-9223372036854775808"));

    // By default hex pads to at least two uppercase digits.
    EXPECT_EQ(NumberText::hex(0), QStringLiteral("00"));
    EXPECT_EQ(NumberText::hex(0xA), QStringLiteral("0A"));
    EXPECT_EQ(NumberText::hex(0x1441), QStringLiteral("1441"));
    // The uint32 cast of -1 sets all 32 bits, which gives eight F digits.
    EXPECT_EQ(NumberText::hex(static_cast<uint32_t>(-1)), QStringLiteral("FFFFFFFF"));
    // The second argument is a minimum width. 8 pads with zeros, and 1 never cuts off digits of a
    // longer value such as ABC.
    EXPECT_EQ(NumberText::hex(0x1F, 8), QStringLiteral("0000001F"));
    EXPECT_EQ(NumberText::hex(0xABC, 1), QStringLiteral("ABC"));
}

TEST(NumberText, GroupedNumberScientificAndMoney)
{
    RegionalSettings regional = RegionalSettings::russian();
    // number rounds to the given decimals and groups the integer part: 1234567.891 becomes 1, 234
    // and 567 separated by no-break spaces, followed by ",89".
    EXPECT_EQ(NumberText::number(1234567.891, 2, regional), QStringLiteral("1") + Nbsp + "234" + Nbsp + "567,89");
    EXPECT_EQ(NumberText::number(-1234.5, 2, regional), QStringLiteral("-1") + Nbsp + "234,50");
    EXPECT_EQ(NumberText::number(123.0, 2, regional), QStringLiteral("123,00"));
    EXPECT_EQ(NumberText::number(123456.0, 0, regional), QStringLiteral("123") + Nbsp + "456");

    // The second argument counts significant digits of the mantissa. 15 gives one integer digit
    // and fourteen decimals, and the exponent is signed and three digits wide.
    EXPECT_EQ(NumberText::scientific(1234.5, 15, regional), QStringLiteral("1,23450000000000E+003"));
    EXPECT_EQ(NumberText::scientific(-0.00012, 3, regional), QStringLiteral("-1,20E-004"));
    // Zero with two digits still has one decimal and a signed exponent of zero.
    EXPECT_EQ(NumberText::scientific(0.0, 2, regional), QStringLiteral("0,0E+000"));

    const QString amount = QStringLiteral("1") + Nbsp + "234,50";
    // currencyFormat 0 to 3 put the currency string after or before the amount, first without and
    // then with a space.
    const struct
    {
        int format;
        QString expected;
    } money[] = {
        {0, amount + QStringLiteral("р.")},
        {1, QStringLiteral("р.") + amount},
        {2, amount + QStringLiteral(" р.")},
        {3, QStringLiteral("р. ") + amount},
    };
    // The same settings object is reused, and only currencyFormat changes between rows.
    for (const auto& c : money) {
        regional.currencyFormat = c.format;
        EXPECT_EQ(NumberText::currency(1234.5, regional), c.expected) << c.format;
    }
    regional.currencyFormat = 2;
    // A minus sign leads the whole text. It comes before the grouped amount, not after the
    // currency string.
    EXPECT_EQ(NumberText::currency(-1234.5, regional), QLatin1Char('-') + amount + QStringLiteral(" р."));
    // A third argument overrides currencyDecimals. 1234.5 has no decimals left and rounds away
    // from zero to 1235.
    EXPECT_EQ(NumberText::currency(1234.5, regional, 0), QStringLiteral("1") + Nbsp + QStringLiteral("235 р."));
    regional.currencyDecimals = 1;
    // 0.25 is an exact binary half, so with one decimal it rounds up to "0,3".
    EXPECT_EQ(NumberText::currency(0.25, regional), QStringLiteral("0,3 р."));
}

TEST(NumberText, StyleLimitsCarriedDigitsAndSetsExponents)
{
    const RegionalSettings regional = RegionalSettings::russian();
    // carriedDigits 17 turns every significant digit past the 17th into zero, minExponentDigits 3
    // widens exponents, and longIntegerPrecision 15 sets the digits shown when fixed falls back to
    // the general form.
    NumberText::FloatStyle style;
    style.carriedDigits = 17;
    style.minExponentDigits = 3;
    style.longIntegerPrecision = 15;
    // Without a style, 0.1 shows its binary error at the 18th digit. With the style the 18th digit
    // becomes zero, and general then drops it as a trailing zero.
    EXPECT_EQ(NumberText::general(0.1, regional, 18), QStringLiteral("0,100000000000000006"));
    EXPECT_EQ(NumberText::general(0.1, regional, 18, style), QStringLiteral("0,10000000000000001"));
    EXPECT_EQ(NumberText::general(1e-7, regional, 15, style), QStringLiteral("1E-007"));
    EXPECT_EQ(NumberText::scientific(0.1, 18, regional, style), QStringLiteral("1,00000000000000010E-001"));
    EXPECT_EQ(NumberText::fixed(0.1, 18, 18, regional, style), QStringLiteral("0,100000000000000010"));
    // Nineteen integer digits exceed a precision of 18, so fixed falls back to the general form
    // with 18 significant digits. With the style, the same call gives 15 digits and a three-digit
    // exponent.
    EXPECT_EQ(NumberText::fixed(1234567890123456789.0, 18, 2, regional),
              QStringLiteral("1,23456789012345677E18"));
    EXPECT_EQ(NumberText::fixed(1234567890123456789.0, 18, 2, regional, style),
              QStringLiteral("1,23456789012346E018"));
}

TEST(NumberText, MoneyOfNanAndInfinityIsTheBareWord)
{
    const RegionalSettings regional = RegionalSettings::russian();
    // NaN and infinity come out as the bare word: no currency string and no grouping are added.
    EXPECT_EQ(NumberText::currency(std::numeric_limits<double>::quiet_NaN(), regional), QStringLiteral("NAN"));
    EXPECT_EQ(NumberText::currency(-std::numeric_limits<double>::infinity(), regional), QStringLiteral("-INF"));
}

} // namespace
