/*
 * Builds the text forms of a TMobile record: Print gives one line of fields separated by blanks,
 * FullPrint a longer line separated by semicolons, and small helpers turn booleans and
 * navigation-system codes into text. Each QString function makes a TextBuffer, fills it through an
 * append function and returns what take() gives. Print and FullPrint fetch this thread's
 * TextFormContext for the regional settings, and every date, fixed-point number and 8-bit text
 * goes through that context. The append functions write into a buffer they are handed, so several
 * records can be written into one buffer with one context.
 */
#include "device/textforms.h"

#include "device/mobile.h"
#include "device/textbuffer.h"
#include "device/textformcontext.h"

#include <algorithm>


namespace {

// Indexed by navigation-system code: codes 0 to 6 pick one of these seven names, and
// navSystemLiteral gives an empty view for any higher code.
constexpr QStringView NavSystemNames[] = {u"Off", u"GPS", u"GLONASS", u"GPS/GLONASS", u"GPS/SBAS", u"GLONASS/SBAS",
                                         u"GPS/GLONASS/SBAS"};

// Values joined by "/", nothing after the last.
template<typename Array>
void appendJoined(TextBuffer& out, const Array& values, size_t count)
{
    // Eight zeros are written as one literal instead of eight decimal calls, and the text matches
    // what the loop would write. Any count other than 8 always takes the loop, and a count of 0
    // writes nothing.
    if (count == 8 && std::all_of(values.begin(), values.begin() + 8, [](int32_t v) { return v == 0; })) {
        out.lit(u"0/0/0/0/0/0/0/0");
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out.ch('/');
        out.decimal(values[i]);
    }
}

// Values each followed by "/"; mostly the arrays are all zero.
template<typename Array>
void appendEachSlashed(TextBuffer& out, const Array& values, size_t count)
{
    // Unlike appendJoined, every value gets a slash after it, the last one included. For example 3
    // followed by seven zeros takes the loop and gives 3/0/0/0/0/0/0/0/.
    if (count == 8 && std::all_of(std::begin(values), std::begin(values) + 8, [](int32_t v) { return v == 0; })) {
        out.lit(u"0/0/0/0/0/0/0/0/");
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        out.decimal(values[i]);
        out.ch('/');
    }
}

void appendDin(TextBuffer& out, const TMobile& m)
{
    // Ten input digits with nine slashes between them make 19 characters, filled in place and
    // written in one call. For example, Inputs[0] set and the rest clear gives
    // 1/0/0/0/0/0/0/0/0/0.
    char16_t text[19];
    for (size_t i = 0; i < 10; ++i) {
        text[2 * i] = m.Inputs[i] ? u'1' : u'0';
        if (i < 9)
            text[2 * i + 1] = u'/';
    }
    out.text16(text, 19);
}

void appendOut(TextBuffer& out, const TMobile& m)
{
    // The two outputs as digit, slash, digit, for example 1/0 when only Outs[0] is set.
    const char16_t text[3] = {m.Outs[0] ? u'1' : u'0', u'/', m.Outs[1] ? u'1' : u'0'};
    out.text16(text, 3);
}

bool isFlagFamily(const TMobile& m)
{
    // Flags are printed only when SignType holds exactly these four bytes.
    return m.SignType == QByteArrayView("4713");
}

// ID, or ID2 when ID is empty.
void appendIdentifier(TextBuffer& out, TextFormContext& context, const TMobile& m)
{
    // ID2 is used only when ID is empty, and whichever is chosen still goes through the code page.
    context.appendCodePage(out, m.ID.isEmpty() ? m.ID2.bytes() : m.ID.bytes());
}

void appendOdometers(TextBuffer& out, TextFormContext& context, const TMobile& m)
{
    // Both odometers use the same arguments and are joined by one slash.
    context.appendFixed(out, m.Odometer1, 10, 1);
    out.ch('/');
    context.appendFixed(out, m.Odometer2, 10, 1);
}

} // namespace

QStringView yesNoLiteral(bool value)
{
    return value ? QStringView(u"Yes") : QStringView(u"No");
}

QStringView navSystemLiteral(uint8_t code)
{
    return code < std::size(NavSystemNames) ? NavSystemNames[code] : QStringView();
}

QString Bool2YesNo(bool value)
{
    return yesNoLiteral(value).toString();
}

QString Bool2Bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString NavSystem2Str(uint8_t code)
{
    return navSystemLiteral(code).toString();
}

QString TMobile::Analogs2Str() const
{
    TextBuffer out(64);
    appendJoined(out, Analogs, 8);
    return out.take();
}

QString TMobile::Din2Str() const
{
    TextBuffer out(20);
    appendDin(out, *this);
    return out.take();
}

QString TMobile::Out2Str() const
{
    TextBuffer out(4);
    appendOut(out, *this);
    return out.take();
}

QString TMobile::FlagsToStr() const
{
    TextBuffer out(64);
    appendEachSlashed(out, Flags, 8);
    return out.take();
}

QString TMobile::Array8ToStr(std::span<const int32_t> Arr)
{
    TextBuffer out(64);
    // The span is cut to its first eight values. A span of exactly eight zeros takes the literal
    // path, and a shorter span writes each of its values with a slash after it.
    appendEachSlashed(out, Arr, std::min<size_t>(Arr.size(), 8));
    return out.take();
}

QString TMobile::Print(const RegionalSettings& regional) const
{
    TextBuffer out(400);
    // The context keeps the last date-times and fixed numbers it wrote, so Print and FullPrint of
    // one message can reuse the same pieces.
    appendPrint(out, TextFormContext::forSettings(regional));
    return out.take();
}

QString TMobile::FullPrint(const RegionalSettings& regional) const
{
    TextBuffer out(800);
    appendFullPrint(out, TextFormContext::forSettings(regional));
    return out.take();
}

void TMobile::appendPrint(TextBuffer& out, TextFormContext& context) const
{
    // An old navigation fix is marked twice: with a leading exclamation mark here and with a
    // trailing note at the end of the line.
    if (NavigationOld)
        out.ch('!');
    out.ch('(');
    context.appendCodePage(out, SignType.bytes());
    out.lit(u") Cnt=");
    out.decimal(MessageCounter);
    out.lit(u" ID=");
    appendIdentifier(out, context, *this);
    out.lit(u" UTC=");
    context.appendDateTime(out, UTC);
    out.lit(u" GPSt=");
    context.appendDateTime(out, GPSTime);
    out.lit(u" B=");
    context.appendFixed(out, Lat, 10, 5);
    out.lit(u" L=");
    context.appendFixed(out, Lon, 10, 5);
    out.lit(u" S=");
    out.decimal(Speed);
    out.lit(u" D=");
    out.decimal(Az);
    out.lit(u" V=");
    out.text(yesNoLiteral(Valid));
    out.lit(u" NSS=");
    out.text(navSystemLiteral(NavSystem));
    out.lit(u" sats=");
    out.decimal(SatCount);
    out.lit(u" GSM=");
    out.decimal(GSMLevel);
    out.lit(u" P=");
    context.appendFixed(out, Power, 5, 2);
    out.lit(u" EP=");
    context.appendFixed(out, ExtPower, 5, 2);
    out.lit(u" Od=");
    appendOdometers(out, context, *this);
    out.lit(u" An=");
    appendJoined(out, Analogs, 8);
    out.lit(u" DIN=");
    appendDin(out, *this);
    out.lit(u" OUT=");
    appendOut(out, *this);
    out.lit(u" ev: ");
    appendEventDecode(out, context, Event, EventValue);
    if (isFlagFamily(*this)) {
        out.lit(u" flgs:");
        appendEachSlashed(out, Flags, 8);
    }
    if (NavigationOld)
        out.lit(u" - old nav");
}

void TMobile::appendFullPrint(TextBuffer& out, TextFormContext& context) const
{
    // FullPrint adds to Print's fields the record time, the GPS and GSM states, the point
    // counters, the modes, the four fuel and temperature arrays and the raw event code. It has no
    // leading mark for old navigation, only the trailing note.
    out.ch('(');
    context.appendCodePage(out, SignType.bytes());
    out.lit(u");RT=");
    context.appendDateTime(out, RecTime);
    out.lit(u";Cnt=");
    out.decimal(MessageCounter);
    out.lit(u"; ID=");
    appendIdentifier(out, context, *this);
    out.lit(u"; UTC=");
    context.appendDateTime(out, UTC);
    out.lit(u";GPSOn=");
    out.text(yesNoLiteral(GPSOn));
    out.lit(u";GPSt=");
    context.appendDateTime(out, GPSTime);
    out.lit(u";B=");
    context.appendFixed(out, Lat, 10, 5);
    out.lit(u";L=");
    context.appendFixed(out, Lon, 10, 5);
    out.lit(u";Speed=");
    out.decimal(Speed);
    out.lit(u";Dir=");
    out.decimal(Az);
    out.lit(u";V=");
    out.text(yesNoLiteral(Valid));
    out.lit(u";NSS=");
    out.text(navSystemLiteral(NavSystem));
    out.lit(u";sats=");
    out.decimal(SatCount);
    out.lit(u";GSMOn=");
    out.text(yesNoLiteral(GSMOn));
    out.lit(u";GSMReg=");
    out.text(yesNoLiteral(GSMReg));
    out.lit(u";GSMLevel=");
    out.decimal(GSMLevel);
    out.lit(u";GSMRoam=");
    out.text(yesNoLiteral(GSMRoaming));
    out.lit(u";Pow=");
    context.appendFixed(out, Power, 5, 2);
    out.lit(u";ExPow=");
    context.appendFixed(out, ExtPower, 5, 2);
    out.lit(u";Od=");
    appendOdometers(out, context, *this);
    out.lit(u";An=");
    appendJoined(out, Analogs, 8);
    out.lit(u";DIN=");
    appendDin(out, *this);
    out.lit(u";OUT=");
    appendOut(out, *this);
    out.lit(u";Seconds=");
    out.decimal(TimeFromLastPoint);
    out.lit(u";ValidSeconds=");
    out.decimal(SecFromLastPoint);
    out.lit(u";Guard=");
    out.decimal(GuardStatus);
    out.lit(u";WorkMode=");
    out.decimal(WorkMode);
    out.lit(u";AlarmMode=");
    out.decimal(AlarmMode);
    out.lit(u";USBOn=");
    out.text(yesNoLiteral(USBOn));
    out.lit(u";ClkSyncBySMS=");
    out.text(yesNoLiteral(ClkSyncSMS));
    out.lit(u";ClkSyncByGPS=");
    out.text(yesNoLiteral(ClkSyncGPS));
    out.lit(u";FreqFuel=");
    appendEachSlashed(out, FreqFuel, 8);
    out.lit(u";TempFuel=");
    appendEachSlashed(out, TempFuel, 8);
    out.lit(u";FuelLevel=");
    appendEachSlashed(out, LevFuel, 8);
    out.lit(u";Temperature=");
    appendEachSlashed(out, T, 8);
    out.lit(u";ev: ");
    appendEventDecode(out, context, Event, EventValue);
    out.lit(u";evcode: ");
    out.hex(static_cast<uint32_t>(Event), 2);
    if (isFlagFamily(*this)) {
        out.lit(u";flgs:");
        appendEachSlashed(out, Flags, 8);
    }
    if (NavigationOld)
        out.lit(u" - old nav");
}
