#pragma once

#include <QString>
#include <cstdint>

struct RegionalSettings;

namespace NumberText {

// Choices a caller makes apart from the defaults of each float conversion.
struct FloatStyle
{
    // Significant digits taken from the value; further digits are written as zeros.
    int carriedDigits = 40;
    // At least this many exponent digits (0..4); -1: the conversion's own default.
    int minExponentDigits = -1;
    // Precision of the general form fixed(), number() and currency() switch to for
    // an integer part longer than their precision; 0: their own precision.
    int longIntegerPrecision = 0;
};

// Decimal, a leading '-' for negative values, no grouping.
QString decimal(int64_t value);

// Upper-case hexadecimal of the value as unsigned 32-bit, at least minDigits digits.
QString hex(uint32_t value, int minDigits = 2);

// fix(P, D): rounded to D decimals, or to P significant digits when that keeps
// fewer, halves away from zero; exactly D decimals after the regional decimal
// separator, no grouping. An integer part longer than P digits switches to
// scientific notation as the general float conversion does.
QString fixed(double value, int precision, int digits, const RegionalSettings& regional,
              const FloatStyle& style = {});

// General format with up to `precision` significant digits (FloatToStr), with the
// regional decimal separator: no trailing zeros, scientific when the exponent
// is below -5 or reaches `precision`.
QString general(double value, const RegionalSettings& regional, int precision = 15);
// As above, the exponent written with at least minExponentDigits digits (0..4).
QString general(double value, const RegionalSettings& regional, int precision, int minExponentDigits);
// As above, in a style.
QString general(double value, const RegionalSettings& regional, int precision, const FloatStyle& style);

// fix(precision, digits) with the regional thousands separator between groups
// of three integer digits.
QString number(double value, int digits, const RegionalSettings& regional, int precision = 18,
               const FloatStyle& style = {});

// Scientific: one digit, the decimal separator, precision - 1 further digits,
// 'E', the sign and an exponent of at least minExponentDigits digits.
QString scientific(double value, int precision, const RegionalSettings& regional, int minExponentDigits = 3);
// As above, in a style; three exponent digits unless the style says otherwise.
QString scientific(double value, int precision, const RegionalSettings& regional, const FloatStyle& style);

// The money format of the regional settings: grouped amount with `digits`
// decimals (the currency decimals when negative), the currency string placed
// by the currency format, a leading '-' for negative amounts. NAN and INF
// stand alone, with their sign.
QString currency(double value, const RegionalSettings& regional, int digits = -1, int precision = 18,
                 const FloatStyle& style = {});

} // namespace NumberText
