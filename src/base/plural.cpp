/*
 * Chooses a Russian plural form from the last two digits of the count's magnitude.
 */
#include "base/plural.h"

namespace Plural {

QString word(int64_t count, const Forms& forms)
{
    // Unsigned negation keeps INT64_MIN's magnitude without signed overflow.
    const uint64_t n = count < 0 ? uint64_t(0) - uint64_t(count) : uint64_t(count);
    const uint64_t lastTwo = n % 100;
    const uint64_t last = n % 10;
    const char16_t* text = forms.many;
    // 11-14 always take many: 112 has lastTwo 12, so пар.
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1)
            text = forms.one;
        else if (last >= 2 && last <= 4)
            text = forms.few;
    }
    return QString::fromUtf16(text);
}

QString count(int64_t count, const Forms& forms)
{
    return QString::number(count) + QLatin1Char(' ') + word(count, forms);
}

} // namespace Plural
