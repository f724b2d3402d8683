/*
 * Checks TMobile's two text forms, the space-separated Print and the semicolon-separated
 * FullPrint, against exact text for one known message, then against variations of it, other
 * regional settings, and the array and small conversion helpers the forms are built from. The last
 * two tests require TextFormContext's fast number and date-time formatting to agree with
 * NumberText::fixed and DateTimeText::dateTimeText for every value tried. Every form case starts
 * from knownMessage and russianRegional, so only the fields a case changes move the expected text.
 */
#include "device/mobile.h"
#include "device/recordsamples.h"
#include "device/textbuffer.h"
#include "device/textformcontext.h"
#include "device/textforms.h"

#include "base/datetime.h"
#include "base/numbertext.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

using recordsamples::days;
using recordsamples::russianRegional;
using recordsamples::knownMessage;

TEST(TextForms, BothFormsOfAKnownMessage)
{
    const TMobile m = knownMessage();
    // Short form: decimal commas and dd.MM.yyyy H:mm:ss dates from the regional settings, arrays
    // joined with slashes, and the event shown by its text after "ev:".
    EXPECT_EQ(m.Print(russianRegional()),
              QStringLiteral("(57) Cnt=12 ID=350000000000017 UTC=11.03.2015 10:15:30 GPSt=11.03.2015 10:15:28 "
                             "B=55,75000 L=37,61000 S=0 D=0 V=Yes NSS=GPS/GLONASS sats=9 GSM=21 P=4,10 EP=12,60 "
                             "Od=1234,5/0,0 An=0/0/0/0/0/0/0/0 DIN=1/0/0/0/0/0/0/0/0/0 OUT=0/0 ev:  Постановка на охрану"));
    // The full form adds RT, the GPS and GSM state flags, the seconds and mode fields, the four
    // fuel and temperature arrays with a slash after each value, and the event code after the
    // event text.
    EXPECT_EQ(m.FullPrint(russianRegional()),
              QStringLiteral("(57);RT=11.03.2015 10:15:31;Cnt=12; ID=350000000000017; UTC=11.03.2015 10:15:30;"
                             "GPSOn=Yes;GPSt=11.03.2015 10:15:28;B=55,75000;L=37,61000;Speed=0;Dir=0;V=Yes;"
                             "NSS=GPS/GLONASS;sats=9;GSMOn=Yes;GSMReg=Yes;GSMLevel=21;GSMRoam=No;Pow=4,10;ExPow=12,60;"
                             "Od=1234,5/0,0;An=0/0/0/0/0/0/0/0;DIN=1/0/0/0/0/0/0/0/0/0;OUT=0/0;Seconds=30;"
                             "ValidSeconds=30;Guard=0;WorkMode=0;AlarmMode=0;USBOn=No;ClkSyncBySMS=No;"
                             "ClkSyncByGPS=Yes;FreqFuel=0/0/0/0/0/0/0/0/;TempFuel=0/0/0/0/0/0/0/0/;"
                             "FuelLevel=0/0/0/0/0/0/0/0/;Temperature=0/0/0/0/0/0/0/0/;ev:  Постановка на охрану;"
                             "evcode: 13"));
}

namespace {

// One variation: change edits the known message; the short form must start with shortStart,
// contain shortPart and end with shortEnd, and the full form contain fullPart and end with
// fullEnd. An empty field checks nothing, since every string starts with, contains and ends with
// the empty string.
struct FormCase
{
    const char* name;
    std::function<void(TMobile&)> change;
    QString shortStart;
    QString shortPart;
    QString shortEnd;
    QString fullPart;
    QString fullEnd;
};

} // namespace

TEST(TextForms, EdgeCases)
{
    const QString flags = QStringLiteral("0/0/0/0/0/0/0/0/");
    // Among the cases: an empty ID prints ID2; NavSystem 7 prints an empty name; tag 4713 adds
    // flgs after the event; an old fix puts '!' before the short form and " - old nav" at the end
    // of both; a midnight time prints the date alone and time 0 prints 30.12.1899; event -1 prints
    // evcode FFFFFFFF and event 5 prints 05; 0.125 rounds away from zero to 0,13 and -1234567.25
    // to -1234567,3; any nonzero byte in a ByteBool prints Yes.
    const FormCase cases[] = {
        {"second identifier when ID is empty",
         [](TMobile& m) { m.ID.clear(); m.ID2.assign(QByteArrayView("ALT-2")); },
         "(57) ", " Cnt=12 ID=ALT-2 UTC=", {}, ";Cnt=12; ID=ALT-2; UTC=", {}},
        {"unknown navigation system",
         [](TMobile& m) { m.NavSystem = 7; }, {}, " NSS= sats=9", {}, ";NSS=;sats=9;", {}},
        {"flag family",
         [](TMobile& m) { m.SignType.assign(QByteArrayView("4713")); },
         "(4713) Cnt=", {}, " ev:  TEMP_LOW  flgs:" + flags, "(4713);RT=", ";evcode: 13;flgs:" + flags},
        {"flag family with an old fix",
         [](TMobile& m) { m.SignType.assign(QByteArrayView("4713")); m.NavigationOld = true; m.Flags[7] = -3; },
         "!(4713) Cnt=", {}, " flgs:0/0/0/0/0/0/0/-3/ - old nav", "(4713);RT=",
         ";flgs:0/0/0/0/0/0/0/-3/ - old nav"},
        {"old fix of another family",
         [](TMobile& m) { m.NavigationOld = true; }, "!(57) ", {}, " Постановка на охрану - old nav", {},
         ";evcode: 13 - old nav"},
        {"five-character tag beginning like the flag family",
         [](TMobile& m) { m.SignType.assign(QByteArrayView("47130")); },
         "(47130) ", {}, " OUT=0/0 ev: ", {}, ";ev: ;evcode: 13"},
        {"midnight and zero date-times",
         [](TMobile& m) { m.UTC = days(2015, 3, 11); m.GPSTime = 0; m.RecTime = days(2015, 3, 12, 0, 0, 1); },
         {}, " UTC=11.03.2015 GPSt=30.12.1899 B=", {}, ";RT=12.03.2015 0:00:01;", {}},
        {"event -1", [](TMobile& m) { m.Event = -1; }, {}, {}, " OUT=0/0 ev: ", {}, ";ev: ;evcode: FFFFFFFF"},
        {"event 5", [](TMobile& m) { m.Event = 5; }, {}, {}, " ev:  Передача ответного соообщения", {},
         ";evcode: 05"},
        {"halves away from zero",
         [](TMobile& m) { m.Power = 0.125f; m.ExtPower = -0.125f; m.Odometer2 = -1234567.25; },
         {}, " P=0,13 EP=-0,13 Od=1234,5/-1234567,3 ", {}, ";Pow=0,13;ExPow=-0,13;Od=1234,5/-1234567,3;", {}},
        {"negative and small numbers",
         [](TMobile& m) { m.Lat = -33.868; m.Lon = 0.000004; m.Speed = -1; m.Az = 359; m.SatCount = 255;
                          // The lowest int32 is written as -2147483647 - 1 because the literal
                          // 2147483648 does not fit in int; it must print as Cnt=-2147483648,
                          // while 0.000004 rounds to L=0,00000 at five decimals.
                          m.MessageCounter = -2147483647 - 1; },
         {}, " B=-33,86800 L=0,00000 S=-1 D=359 V=Yes NSS=GPS/GLONASS sats=255 ", {},
         ";Cnt=-2147483648; ID=", {}},
        {"only the printed elements of the arrays",
         [](TMobile& m) { m.Inputs[9] = true; m.Inputs[10] = true; m.Outs[1] = true; m.Outs[2] = true;
                          // Elements beyond those printed must not appear: Analogs[8], Inputs[10]
                          // and Outs[2] stay out, while Analogs[7], Inputs[9], Outs[1] and
                          // FreqFuel[7] are each the last one printed.
                          m.Analogs[7] = -8; m.Analogs[8] = 9; m.FreqFuel[7] = 5; },
         {}, " An=0/0/0/0/0/0/0/-8 DIN=1/0/0/0/0/0/0/0/0/1 OUT=0/1 ev:", {},
         ";FreqFuel=0/0/0/0/0/0/0/5/;TempFuel=", {}},
        {"boolean bytes above one",
         [](TMobile& m) { m.Valid = ByteBool::fromByte(2); m.GSMRoaming = ByteBool::fromByte(0x80); },
         {}, " V=Yes ", {}, ";GSMRoam=Yes;", {}},
    };
    for (const FormCase& c : cases) {
        TMobile m = knownMessage();
        c.change(m);
        const QString shortForm = m.Print(russianRegional());
        const QString fullForm = m.FullPrint(russianRegional());
        EXPECT_TRUE(shortForm.startsWith(c.shortStart)) << c.name << "\n" << shortForm.toStdString();
        EXPECT_TRUE(shortForm.contains(c.shortPart)) << c.name << "\n" << shortForm.toStdString();
        EXPECT_TRUE(shortForm.endsWith(c.shortEnd)) << c.name << "\n" << shortForm.toStdString();
        EXPECT_TRUE(fullForm.contains(c.fullPart)) << c.name << "\n" << fullForm.toStdString();
        EXPECT_TRUE(fullForm.endsWith(c.fullEnd)) << c.name << "\n" << fullForm.toStdString();
        // Only the short form marks an old fix with a leading '!'.
        EXPECT_FALSE(fullForm.startsWith(QLatin1Char('!'))) << c.name;
        // flgs appears in the short form exactly when the tag is 4713, so the five-character tag
        // 47130 must not get it.
        EXPECT_EQ(shortForm.contains(QLatin1String("flgs")), m.SignType == QByteArrayView("4713")) << c.name;
    }
}

TEST(TextForms, OtherRegionalSettings)
{
    RegionalSettings regional = russianRegional();
    regional.shortDateFormat = QStringLiteral("yyyy-MM-dd");
    regional.longTimeFormat = QStringLiteral("HH:mm:ss");
    regional.decimalSeparator = QLatin1Char('.');
    TMobile m = knownMessage();
    // The identifier's raw bytes are CP1251, as russianRegional declares; the expected texts below
    // show them decoded.
    m.ID.assign(QByteArray("\xC8\xEC\xE5\xE9"));   // CP1251
    const QString shortForm = m.Print(regional);
    // Date order, two-digit hours and the point separator all come from the changed settings,
    // while the identifier still decodes as before.
    EXPECT_TRUE(shortForm.contains(QStringLiteral(" ID=Имей UTC=2015-03-11 10:15:30 GPSt=2015-03-11 10:15:28 "
                                                  "B=55.75000 L=37.61000 ")))
        << shortForm.toStdString();
    EXPECT_TRUE(m.FullPrint(regional).contains(QLatin1String(";Pow=4.10;ExPow=12.60;Od=1234.5/0.0;")));
    EXPECT_EQ(m.IDText(regional), QStringLiteral("Имей"));
    // Back to the first settings in the same thread.
    EXPECT_TRUE(m.Print(russianRegional()).contains(QLatin1String(" B=55,75000 ")));
}

TEST(TextForms, ArrayTexts)
{
    // A default message prints zeros: eight analogs and ten inputs with no trailing slash, two
    // outputs, and the eight flags and fuel values each followed by a slash.
    TMobile m;
    EXPECT_EQ(m.Analogs2Str(), QLatin1String("0/0/0/0/0/0/0/0"));
    EXPECT_EQ(m.Din2Str(), QLatin1String("0/0/0/0/0/0/0/0/0/0"));
    EXPECT_EQ(m.Out2Str(), QLatin1String("0/0"));
    EXPECT_EQ(m.FlagsToStr(), QLatin1String("0/0/0/0/0/0/0/0/"));
    EXPECT_EQ(TMobile::Array8ToStr(m.FreqFuel), QLatin1String("0/0/0/0/0/0/0/0/"));

    // Nine analogs are set but Analogs2Str prints only the first eight, so 2147483647 is last and
    // 9 never shows.
    m.Analogs = {-1, 2, 3, 4, 5, 6, 7, 2147483647, 9};
    m.Inputs[0] = true;
    m.Inputs[9] = true;
    // Any nonzero byte prints as 1, here 7.
    m.Outs[0] = ByteBool::fromByte(7);
    m.Flags = {1, -2, 3, 4, 5, 6, 7, 8};
    const std::array<int32_t, 10> ten = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(m.Analogs2Str(), QLatin1String("-1/2/3/4/5/6/7/2147483647"));
    EXPECT_EQ(m.Din2Str(), QLatin1String("1/0/0/0/0/0/0/0/0/1"));
    EXPECT_EQ(m.Out2Str(), QLatin1String("1/0"));
    EXPECT_EQ(m.FlagsToStr(), QLatin1String("1/-2/3/4/5/6/7/8/"));
    EXPECT_EQ(TMobile::Array8ToStr(ten), QLatin1String("10/20/30/40/50/60/70/80/"));
}

TEST(TextForms, SmallConversions)
{
    EXPECT_EQ(Bool2YesNo(true), QLatin1String("Yes"));
    EXPECT_EQ(Bool2YesNo(ByteBool::fromByte(2)), QLatin1String("Yes"));
    EXPECT_EQ(Bool2YesNo(false), QLatin1String("No"));
    EXPECT_EQ(Bool2Bit(ByteBool::fromByte(255)), QLatin1String("1"));
    EXPECT_EQ(Bool2Bit(false), QLatin1String("0"));
    // Names for codes 0 to 6; code 7 and code 255 (index 8 in the loop) both give the empty
    // string.
    const char* names[] = {"Off", "GPS", "GLONASS", "GPS/GLONASS", "GPS/SBAS", "GLONASS/SBAS", "GPS/GLONASS/SBAS",
                           "", ""};
    for (int code = 0; code < 9; ++code)
        EXPECT_EQ(NavSystem2Str(static_cast<uint8_t>(code == 8 ? 255 : code)), QLatin1String(names[code])) << code;
}

// The text forms format numbers and date-times on their own fast paths; they
// must write what the shared formatters write.
TEST(TextForms, FastFixedAgreesWithTheSharedFormatter)
{
    const RegionalSettings regional = russianRegional();
    TextFormContext context(regional);
    // Hand-picked values: signed zero, exact halves like 0.125, decimals like 1.005 and 2.675
    // whose binary value lies just off the half, float values widened as 4.1f and 12.6f, values
    // where rounding adds a digit such as 99.995 and 999999999.95, and tiny values near zero.
    std::vector<double> values = {0, -0.0, 0.125, -0.125, 0.005, -0.005, 1.005, 2.675, 55.75, 37.61, 4.1f, 12.6f,
                                  0.05, 0.15, 0.25, 0.35, 99.995, 999.995, 99999.95, 1234.5, 9999.999, 12345.678,
                                  99999.4, 99999.5, 123456.7, -1234567.25, 999999999.95, 9999999999.4, 1e-7, -1e-7,
                                  179.999995, -89.999995, 0.000005, 0.0000049999};
    // Fixed seeds keep the random values the same on every run.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> lat(-180.0, 180.0);
    std::uniform_real_distribution<double> big(-1e9, 1e9);
    for (int i = 0; i < 3000; ++i) {
        values.push_back(lat(random));
        values.push_back(big(random));
        values.push_back(double(static_cast<float>(lat(random))));
        values.push_back(std::round(lat(random) * 1000.0) / 1000.0 + 0.0005);   // near halves
    }
    // Three argument pairs; their second numbers match the five, two and one decimals seen in B/L,
    // P/EP and Od.
    const int formats[][2] = {{10, 5}, {5, 2}, {10, 1}};
    for (double v : values) {
        for (const auto& f : formats) {
            TextBuffer out;
            context.appendFixed(out, v, f[0], f[1]);
            // ASSERT stops at the first disagreement instead of reporting thousands.
            ASSERT_EQ(out.take(), NumberText::fixed(v, f[0], f[1], regional)) << v << " fix(" << f[0] << "," << f[1] << ")";
        }
    }
}

TEST(TextForms, FastDateTimeAgreesWithTheSharedFormatter)
{
    // Time formats with 12-hour hours and tt, a quoted literal, dots as separators and a tripled
    // HHH, so the fast path meets the shared formatter on each kind of token.
    const char* timeFormats[] = {"H:mm:ss", "HH:mm:ss", "h:mm:ss", "hh.mm.ss", "h:mm:ss tt", "'at' H:mm", "HHH:m:s"};
    const char* dateFormats[] = {"dd.MM.yyyy", "d/M/yy", "yyyy-MM-dd"};
    // Values include day 0, negative days, fractions just below the next day where rounding may
    // roll over, half and one and a half milliseconds, and values far past any usual date.
    std::vector<double> values = {0, 1, 0.5, 42074.42744212963, 42074.999999999, 42074.9999999999, -1.25, -0.5,
                                  2958465.99999, 3e6, 1e12, 1.0 / 86400000 / 2, 1.5 / 86400000};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> recent(36000.0, 48000.0);
    for (int i = 0; i < 2000; ++i)
        values.push_back(recent(random));
    for (const char* date : dateFormats) {
        for (const char* time : timeFormats) {
            // Settings and context are rebuilt for every date and time format pair, since the
            // context is made from the settings.
            RegionalSettings regional = russianRegional();
            regional.shortDateFormat = QLatin1String(date);
            regional.longTimeFormat = QLatin1String(time);
            TextFormContext context(regional);
            for (double v : values) {
                TextBuffer out;
                context.appendDateTime(out, v);
                ASSERT_EQ(out.take(), DateTimeText::dateTimeText(v, regional)) << v << " " << date << " " << time;
            }
        }
    }
}
