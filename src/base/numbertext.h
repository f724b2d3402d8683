#pragma once

#include <QString>
#include <cstdint>

struct RegionalSettings;

namespace NumberText {

// Decimal, a leading '-' for negative values, no grouping.
QString decimal(int64_t value);

// Upper-case hexadecimal of the value as unsigned 32-bit, at least minDigits digits.
QString hex(uint32_t value, int minDigits = 2);

// fix(P, D): rounded to D decimals, or to P significant digits when that keeps
// fewer, halves away from zero; exactly D decimals after the regional decimal
// separator, no grouping. An integer part longer than P digits switches to
// scientific notation as the general float conversion does.
QString fixed(double value, int precision, int digits, const RegionalSettings& regional);

// General format with up to `precision` significant digits (FloatToStr), with the
// regional decimal separator: no trailing zeros, scientific when the exponent
// is below -5 or reaches `precision`.
QString general(double value, const RegionalSettings& regional, int precision = 15);

} // namespace NumberText
