#pragma once

#include <QtGlobal>
#include <array>

// The four test phases, numbered 1 to 4 as the database numbers their types:
// the caption of the phase row and its label, the start and stop buttons, and
// the text and colour of the indicator band while the phase runs. The stop
// buttons of the two temperature rows carry each other's names.
struct PhaseRow
{
    int phase;
    const char* labelName;
    const char* caption;     // UTF-8
    const char* startName;
    const char* stopName;
    const char* bandText;    // UTF-8, after "Идет "
    quint32 rgb;             // 0xRRGGBB of the caption and the band
};

inline constexpr std::array<PhaseRow, 4> PhaseTable = {{
    {1, "Label5", "Нормальные условия", "btNUStart", "btNUStop", " тест в НУ", 0x008000},
    {2, "Label6", "Пониженная температура", "btLOStart", "btHIStop", "тест на пониженную температуру", 0x0000FF},
    {3, "Label7", "Повышенная температура", "btHIStart", "btLOStop", "тест на повышенную температуру", 0xFF0000},
    {4, "Label8", "Контрольная проверка", "btNU2Start", "btNU2Stop", " контрольная проверка", 0x008000},
}};

// The row of phase 1..4; null for any other number.
inline const PhaseRow* phaseRow(int phase)
{
    return phase >= 1 && phase <= int(PhaseTable.size()) ? &PhaseTable[phase - 1] : nullptr;
}
