#pragma once

#include <span>
#include <string_view>

// The event tables of the protocol families, one row per code or per range of
// codes. A range row covers code = base + step * (n - k) for n = nFrom..nTo.
// A text holds the fixed words and, in braces, the values written into them:
// {n} the number of the range, {EventValue}, {NetStatusDecode}, {KeyID1},
// {FlagsToStr}, {EvToStr}, {Param}, {ParamValue}, {ParamToString}, {Entity},
// {EntityValue}, {ResultOp}, {Restart} (Yes/No), {Balance} (fix(5, 2)),
// {ParamString}, {CellID}, {LAC}.
namespace EventTables {

enum class Family { A4713, B15and17, C57 };

struct Row
{
    int base;
    int step;     // 0 for a single code
    int k;
    int nFrom;
    int nTo;
    std::u16string_view text;
};

std::span<const Row> rows(Family family);

// Registration states 0..6 of the cellular network.
std::span<const std::u16string_view> netStatusTexts();

// Parameter codes whose value is a string.
bool isStringParameter(int code);

} // namespace EventTables
