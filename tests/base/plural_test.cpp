/*
 * Checks that Plural picks the Russian word form from the last digits of the count. A count ending
 * in 1 takes the singular, except those ending in 11. A count ending in 2 to 4 takes the few-form,
 * except 12 to 14. All others take the many-form, and negative counts follow the same rule. count
 * puts the number before the word, and word returns the form alone.
 */
#include "base/plural.h"

#include <gtest/gtest.h>

namespace {

TEST(PluralTest, TakesTheFormOfTheLastDigitsAsRussianDoes)
{
    const struct
    {
        int64_t count;
        const char16_t* expected;
    } cases[] = {
        {0, u"0 пар"},     {1, u"1 пара"},    {2, u"2 пары"},    {4, u"4 пары"},      {5, u"5 пар"},
        {11, u"11 пар"},   {12, u"12 пар"},   {14, u"14 пар"},   {19, u"19 пар"},     {20, u"20 пар"},
        {21, u"21 пара"},  {22, u"22 пары"},  {25, u"25 пар"},   {101, u"101 пара"},  {111, u"111 пар"},
        {112, u"112 пар"}, {122, u"122 пары"}, {1001, u"1001 пара"}, {-1, u"-1 пара"}, {-12, u"-12 пар"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plural::count(c.count, Plural::Pairs), QString::fromUtf16(c.expected)) << c.count;
    EXPECT_EQ(Plural::word(3, Plural::Sheets), QStringLiteral("листа"));
    EXPECT_EQ(Plural::word(13, Plural::Rows), QStringLiteral("строк"));
}

} // namespace
