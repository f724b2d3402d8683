#pragma once

#include <QString>
#include <cstdint>

// Russian words after a number take one of three forms: 1, 21, 101 пара;
// 2-4, 22-24 пары; 0, 5-20, 25-30, 111-114 пар.
namespace Plural {

struct Forms
{
    const char16_t* one;    // 1, 21, 31, ...
    const char16_t* few;    // 2-4, 22-24, ...
    const char16_t* many;   // 0, 5-20, 25-30, ...
};

// The form the number takes.
QString word(int64_t count, const Forms& forms);

// The number, a blank and the word: "1 пара", "3 пары", "11 пар".
QString count(int64_t count, const Forms& forms);

inline constexpr Forms Pairs{u"пара", u"пары", u"пар"};
inline constexpr Forms Rows{u"строка", u"строки", u"строк"};
inline constexpr Forms Sheets{u"лист", u"листа", u"листов"};

} // namespace Plural
