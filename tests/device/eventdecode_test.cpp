/*
 * Tests how TMobile turns event codes into text for the "4713", "15"/"17" and "57" families. The
 * decode helper builds a message with only a tag and an event value set, so each text is checked
 * against default fields. Tables are expanded into every code and each must give a non-empty text;
 * chosen codes must give exact strings, trailing spaces included. Unknown tags and codes give
 * empty text, and some texts read fields of the message itself. Network state names, string
 * parameter codes and the free DecodeEventText, which reads only the "57" table, are checked as
 * well.
 */
#include "device/eventdecode.h"
#include "device/eventtables.h"
#include "device/mobile.h"
#include "device/recordsamples.h"

#include <QSet>
#include <gtest/gtest.h>

using recordsamples::russianRegional;

namespace {

// The value goes both into the message and into the call, since some texts read it from the
// message rather than from the argument.
QString decode(const char* tag, int code, int value = 0)
{
    TMobile m;
    m.SignType.assign(QByteArrayView(tag));
    m.EventValue = value;
    return m.EventDecode(code, value, russianRegional());
}

struct EventCase
{
    const char* tag;
    int code;
    int value;
    const char16_t* text;
};

// A row with step 0 is one code; otherwise n runs from nFrom to nTo and gives base + step*(n-k).
// For example base 100, step 2, k 1, n 1..3 gives 100, 102, 104.
QList<int> codesOf(EventTables::Family family)
{
    QList<int> codes;
    for (const EventTables::Row& row : EventTables::rows(family)) {
        if (row.step == 0)
            codes.append(row.base);
        else
            for (int n = row.nFrom; n <= row.nTo; ++n)
                codes.append(row.base + row.step * (n - row.k));
    }
    return codes;
}

} // namespace

TEST(EventDecode, EveryCodeOfEveryTableHasItsText)
{
    // Families "4713" and "57" repeat their one tag so that all three fit the two-tag shape of
    // "15"/"17".
    struct Table
    {
        EventTables::Family family;
        const char* tags[2];
        int codeCount;
    };
    const Table tables[] = {
        {EventTables::Family::A4713, {"4713", "4713"}, 39},
        {EventTables::Family::B15and17, {"15", "17"}, 285},
        {EventTables::Family::C57, {"57", "57"}, 119},
    };
    for (const Table& t : tables) {
        const QList<int> codes = codesOf(t.family);
        const QSet<int> distinct(codes.begin(), codes.end());
        // A code produced twice would make the set smaller than the list.
        EXPECT_EQ(distinct.size(), codes.size()) << "a code appears twice";
        EXPECT_EQ(distinct.size(), t.codeCount);
        for (int code : codes) {
            for (const char* tag : t.tags) {
                const QString text = decode(tag, code);
                // Every text starts with a space and has at least two more characters, and none
                // may contain '{' or '}'.
                EXPECT_TRUE(text.startsWith(QLatin1Char(' ')) && text.size() > 2) << tag << " " << code;
                EXPECT_FALSE(text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('}'))) << code;
            }
        }
    }
}

TEST(EventDecode, TextsOfCodesAndRanges)
{
    // Trailing spaces are part of the expected text. Code 9 with value 7 or -1 ends after "state "
    // because the network state name is empty outside 0..6.
    const EventCase cases[] = {
        // Family "4713" with the values that follow the text.
        {"4713", 2, 5, u" INPUT_CHANGED Line 5"},
        {"4713", 3, 5, u" OUTPUT_CHANGED "},
        {"4713", 5, 0, u" GPS_STATUS_CHANGED"},
        {"4713", 9, 1, u" NET_CHANGED state  Registered to home network "},
        {"4713", 9, 7, u" NET_CHANGED state "},
        {"4713", 9, -1, u" NET_CHANGED state "},
        {"4713", 107, -4, u" GEOFENCE -4"},
        {"4713", 121, 0, u" FLAG_CHANGED 0/0/0/0/0/0/0/0/"},
        {"4713", 140, 0, u" VOICE_CALL "},
        {"4713", 170, 0, u" LIVE_SIGNAL "},
        // Families "15" and "17": first and last code of every kind of range.
        {"15", 0x1000, 0, u" Снятие с охраны по линии статуса STS "},
        {"17", 0x1101, 0, u" Вход I1 активирован "},
        {"17", 0x1131, 0, u" Вход I4 активирован "},
        {"15", 0x1134, 0, u" Вход I4 в норме "},
        {"15", 0x1141, 0, u" Вход I5 активирован "},
        {"15", 0x1153, 0, u" Вход I6 оборван "},
        {"15", 0x1214, 0, u" Вход I7 активирован "},
        {"15", 0x1227, 0, u" Вход I8 в норме "},
        {"15", 0x1231, 0, u" Напряжение на основном аккумуляторе повысилось выше ижнего порога (восстановилось) "},
        {"17", 0x1410, 0, u" Автоматическое выключение выходной линии О1 "},
        {"17", 0x1440, 0, u" Автоматическое выключение выходной линии О4 "},
        {"17", 0x1411, 0, u" Автоматическое включение выходной линии О1 "},
        {"17", 0x1431, 0, u" Автоматическое включение выходной линии О3 "},
        {"17", 0x1441, 0, u" Автоматическое включение выходной линии О4 "},
        {"17", 0x1512, 0, u" Команда синхронизация данных с сервером 3 "},
        {"17", 0x170A, 0, u" Объект остановился "},
        {"15", 0x1900, 0, u" Постановка на охрану по брелоку №1 "},
        {"15", 0x1925, 0, u" Снятие с охраны по брелоку №19 "},
        {"15", 0x1926, 0, u" Постановка на охрану по брелоку №20"},
        {"15", 0x193F, 0, u" Снятие с охраны по брелоку №32"},
        {"15", 0x2001, 0, u" Прикладывание ключа 1"},
        {"15", 0x2020, 0, u" Прикладывание ключа 32"},
        {"15", 0xB008, 0, u" Блокирование датчика №8 по команде"},
        {"15", 0xB020, 0, u" Блокирование всех абонентов стандартных SMS по команде"},
        {"15", 0xB025, 0, u" Блокирование абонента №5 стандартных SMS по команде"},
        {"15", 0xB075, 0, u" Разблокирование абонента №5 голосового оповещения по команде"},
        {"17", 0xFF00, 0, u" Отправка текущего состояния."},
        // Family "57".
        {"57", 19, 0, u" Постановка на охрану"},
        {"57", 61, 0, u" Выход значения температуры за установленные пределы на датчике температуры №1"},
        {"57", 72, 0, u" Резкое изменение температуры на датчике температуры №6"},
        {"57", 95, 0, u" Выход уровня сигнала за пределы установленных значений на аналоговом входе №8"},
        {"57", 96, 0, u" Резкое изменение уровня сигнала на аналоговом входе №8"},
        {"57", 101, 0, u" Изменение состояния входа зажигания"},
        {"57", 102, 0, u" Изменение состояния дискретного входа №1"},
        {"57", 108, 0, u" Изменение состояния дискретного входа №7"},
        {"57", 125, 0, u" Изменение состояния дискретного выхода №8"},
        {"57", 126, 0, u" Перегрузка по выходу №8"},
        {"57", 132, 0, u" Нажата «тревожная кнопка»"},
        {"57", 146, 0, u" Сработал/выключился датчик движения видеорегистратора "},
        {"57", 162, 0, u" Сработал/выключился датчик движения видеорегистратора"},
        {"57", 147, 0, u" Пропала/появилась РЧИД метка "},
        {"57", 163, 0, u" Пропала/появилась РЧИД метка"},
        {"57", 1000, 0, u" Ответ на запрос параметра 0=0"},
        {"57", 1001, 0, u" Ответ на запрос сущности0=0"},
        {"57", 1003, 0, u" Ответ на запрос баланса0,00 "},
        {"57", 1005, 0, u" Ответ на запрос местоположения по CellID= :"},
        {"57", 1006, 0, u" Ответ на установку цифровых выходов No"},
        {"57", 1008, 0, u" Ответ на команду разрешения CSD: время 0 статус=No"},
        {"57", 1010, 0, u" Передача файла, позиция = 0"},
        {"57", 1013, 0, u" Терминал чужой"},
    };
    // Codes are printed in hex on failure, matching how the table writes them.
    for (const EventCase& c : cases)
        EXPECT_EQ(decode(c.tag, c.code, c.value), QString::fromUtf16(c.text)) << c.tag << " 0x" << std::hex << c.code;
}

TEST(EventDecode, UnknownTagsAndCodesGiveEmptyText)
{
    // Empty tag, "4714", "057", "4713 " with a trailing space, codes between ranges or past their
    // ends, and codes of another family ("57" with 0x1000, "15" with 19) all give empty text.
    const EventCase cases[] = {
        {"", 19, 0, u""},       {"4714", 2, 0, u""},   {"057", 19, 0, u""},     {"4713 ", 2, 0, u""},
        {"17", 0x1311, 0, u""}, {"17", 0xA007, 0, u""}, {"15", 0x1451, 0, u""},  {"15", 0x1940, 0, u""},
        {"15", 0x2000, 0, u""}, {"57", 0, 0, u""},     {"57", 109, 0, u""},     {"57", 1014, 0, u""},
        {"4713", 1, 0, u""},    {"4713", -1, 0, u""},  {"57", 0x1000, 0, u""},  {"15", 19, 0, u""},
    };
    for (const EventCase& c : cases)
        EXPECT_EQ(decode(c.tag, c.code, c.value), QString()) << c.tag << " " << c.code;
}

TEST(EventDecode, ValuesComeFromTheObject)
{
    TMobile m;
    m.SignType.assign(QByteArrayView("4713"));
    // The IBUTTON text takes the argument as the number and KeyID[0] as the key.
    m.KeyID[0] = 255;
    EXPECT_EQ(m.EventDecode(11, 3, russianRegional()), QStringLiteral(" IBUTTON 3 key 255"));

    // The network state comes from the object's own value, not from the argument.
    m.EventValue = 5;
    EXPECT_EQ(m.EventDecode(9, 1, russianRegional()), QStringLiteral(" NET_CHANGED state  Roaming "));

    // The byte 0xE9 comes out as U+00E9, one code point per byte, so EvSpec is not read through
    // the code page used for ParamString below.
    m.EvSpec = QByteArray("*5\xE9", 3);
    EXPECT_EQ(m.EvToStr(), QString::fromUtf16(u"*5é"));
    EXPECT_EQ(m.EventDecode(140, 0, russianRegional()), QString::fromUtf16(u" VOICE_CALL *5é"));

    // Each flag is followed by '/', and the negative value keeps its sign.
    m.Flags = {1, 2, 3, 4, 5, 6, 7, -8};
    EXPECT_EQ(m.EventDecode(121, 0, russianRegional()), QStringLiteral(" FLAG_CHANGED 1/2/3/4/5/6/7/-8/"));

    TMobile answer;
    answer.SignType.assign(QByteArrayView("57"));
    answer.Param = 200;
    answer.ParamString.assign(QByteArray("\xEE\xEA"));   // "ок" in CP1251
    // All bits set prints as -1 for code 1000, so the value is read as signed 64-bit. The balance
    // -12.345 prints as -12,35, with two decimals and the regional comma.
    answer.ParamValue = ~uint64_t(0);
    answer.ResultOp = true;
    answer.Balance = -12.345f;
    // CellID and LAC are joined with ':' in the code 1005 text.
    answer.CellID.assign(QByteArrayView("12AB"));
    answer.LAC.assign(QByteArrayView("77"));
    EXPECT_EQ(answer.EventDecode(1002, 0, russianRegional()),
              QString::fromUtf16(u" Ответ на изменение параметра200=ок результат=Yes рестарт=No"));
    EXPECT_EQ(answer.EventDecode(1000, 0, russianRegional()),
              QString::fromUtf16(u" Ответ на запрос параметра 200=-1"));
    EXPECT_EQ(answer.EventDecode(1003, 0, russianRegional()),
              QString::fromUtf16(u" Ответ на запрос баланса-12,35 ок"));
    EXPECT_EQ(answer.EventDecode(1005, 0, russianRegional()),
              QString::fromUtf16(u" Ответ на запрос местоположения по CellID= 12AB:77"));
}

TEST(EventDecode, NetworkStates)
{
    const char* texts[] = {" Not registered, not searching ", " Registered to home network ",
                           " Not registered, searching ", " Registration denied ", " Unknown ", " Roaming ",
                           " Network status not available (AT command error, no SIM) "};
    TMobile m;
    // Values 0..6 index the texts above; -1 and 7 just outside give an empty string.
    for (int value = -1; value <= 7; ++value) {
        m.EventValue = value;
        const bool known = value >= 0 && value <= 6;
        EXPECT_EQ(m.NetStatusDecode(), known ? QLatin1String(texts[value]) : QLatin1String("")) << value;
    }
}

TEST(EventDecode, StringParameters)
{
    const QSet<int> strings = {101, 151, 200, 201, 211, 212, 213, 231, 232, 233, 234, 235, 238, 242, 245, 246,
                               247, 261, 262, 263, 264, 271, 272, 273, 274, 293, 340, 341, 345, 411};
    // Every code from -1 to 500 is checked, so a code wrongly added to or missing from the string
    // set fails.
    for (int code = -1; code <= 500; ++code)
        EXPECT_EQ(TMobile::IsString(code), strings.contains(code)) << code;

    TMobile m;
    m.ParamString.assign(QByteArrayView("text"));
    // 0x8000000000000000 prints as the lowest signed 64-bit number for a non-string code; string
    // code 211 returns ParamString instead.
    m.ParamValue = 0x8000000000000000ull;
    EXPECT_EQ(m.ParamToString(211, russianRegional()), QLatin1String("text"));
    EXPECT_EQ(m.ParamToString(210, russianRegional()), QLatin1String("-9223372036854775808"));
}

TEST(EventDecode, DecodeEventTextReadsTheFamily57Table)
{
    const RegionalSettings regional = russianRegional();
    // Family "15" code 0x1000 and family "4713" code 170 give empty text, and code 1002 prints the
    // fields of an empty message.
    EXPECT_EQ(DecodeEventText(19, regional), QStringLiteral(" Постановка на охрану"));
    EXPECT_EQ(DecodeEventText(0x1000, regional), QString());
    EXPECT_EQ(DecodeEventText(170, regional), QString());
    EXPECT_EQ(DecodeEventText(1002, regional),
              QStringLiteral(" Ответ на изменение параметра0=0 результат=No рестарт=No"));
    EXPECT_EQ(DecodeEventText(1003, regional), QStringLiteral(" Ответ на запрос баланса0,00 "));
}
