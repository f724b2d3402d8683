#include "device/textforms.h"

#include "device/mobile.h"
#include "device/textbuffer.h"
#include "device/textformcontext.h"

#include <cstring>

namespace {

const char* const NavSystemNames[] = {"Off", "GPS", "GLONASS", "GPS/GLONASS", "GPS/SBAS", "GLONASS/SBAS",
                                      "GPS/GLONASS/SBAS"};

void appendC(TextBuffer& out, const char* text)
{
    out.latin1(text, static_cast<qsizetype>(std::strlen(text)));
}

void appendBit(TextBuffer& out, bool value)
{
    out.ch(value ? '1' : '0');
}

// Values joined by "/", nothing after the last.
template<typename Array>
void appendJoined(TextBuffer& out, const Array& values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out.ch('/');
        out.decimal(values[i]);
    }
}

// Values each followed by "/".
template<typename Array>
void appendEachSlashed(TextBuffer& out, const Array& values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        out.decimal(values[i]);
        out.ch('/');
    }
}

void appendDin(TextBuffer& out, const TMobile& m)
{
    for (size_t i = 0; i < 10; ++i) {
        if (i > 0)
            out.ch('/');
        appendBit(out, m.Inputs[i]);
    }
}

void appendOut(TextBuffer& out, const TMobile& m)
{
    appendBit(out, m.Outs[0]);
    out.ch('/');
    appendBit(out, m.Outs[1]);
}

bool isFlagFamily(const TMobile& m)
{
    return m.SignType == QByteArrayView("4713");
}

// ID, or ID2 when ID is empty.
void appendIdentifier(TextBuffer& out, TextFormContext& context, const TMobile& m)
{
    context.appendCodePage(out, m.ID.isEmpty() ? m.ID2.bytes() : m.ID.bytes());
}

void appendOdometers(TextBuffer& out, TextFormContext& context, const TMobile& m)
{
    context.appendFixed(out, m.Odometer1, 10, 1);
    out.ch('/');
    context.appendFixed(out, m.Odometer2, 10, 1);
}

} // namespace

const char* yesNoLiteral(bool value)
{
    return value ? "Yes" : "No";
}

const char* navSystemLiteral(uint8_t code)
{
    return code < std::size(NavSystemNames) ? NavSystemNames[code] : "";
}

QString Bool2YesNo(bool value)
{
    return QString::fromLatin1(yesNoLiteral(value));
}

QString Bool2Bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString NavSystem2Str(uint8_t code)
{
    return QString::fromLatin1(navSystemLiteral(code));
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
    appendEachSlashed(out, Arr, std::min<size_t>(Arr.size(), 8));
    return out.take();
}

QString TMobile::Print(const RegionalSettings& regional) const
{
    TextBuffer out(400);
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
    if (NavigationOld)
        out.ch('!');
    out.ch('(');
    context.appendCodePage(out, SignType.bytes());
    out.lit(") Cnt=");
    out.decimal(MessageCounter);
    out.lit(" ID=");
    appendIdentifier(out, context, *this);
    out.lit(" UTC=");
    context.appendDateTime(out, UTC);
    out.lit(" GPSt=");
    context.appendDateTime(out, GPSTime);
    out.lit(" B=");
    context.appendFixed(out, Lat, 10, 5);
    out.lit(" L=");
    context.appendFixed(out, Lon, 10, 5);
    out.lit(" S=");
    out.decimal(Speed);
    out.lit(" D=");
    out.decimal(Az);
    out.lit(" V=");
    appendC(out, yesNoLiteral(Valid));
    out.lit(" NSS=");
    appendC(out, navSystemLiteral(NavSystem));
    out.lit(" sats=");
    out.decimal(SatCount);
    out.lit(" GSM=");
    out.decimal(GSMLevel);
    out.lit(" P=");
    context.appendFixed(out, Power, 5, 2);
    out.lit(" EP=");
    context.appendFixed(out, ExtPower, 5, 2);
    out.lit(" Od=");
    appendOdometers(out, context, *this);
    out.lit(" An=");
    appendJoined(out, Analogs, 8);
    out.lit(" DIN=");
    appendDin(out, *this);
    out.lit(" OUT=");
    appendOut(out, *this);
    out.lit(" ev: ");
    appendEventDecode(out, context, Event, EventValue);
    if (isFlagFamily(*this)) {
        out.lit(" flgs:");
        appendEachSlashed(out, Flags, 8);
    }
    if (NavigationOld)
        out.lit(" - old nav");
}

void TMobile::appendFullPrint(TextBuffer& out, TextFormContext& context) const
{
    out.ch('(');
    context.appendCodePage(out, SignType.bytes());
    out.lit(");RT=");
    context.appendDateTime(out, RecTime);
    out.lit(";Cnt=");
    out.decimal(MessageCounter);
    out.lit("; ID=");
    appendIdentifier(out, context, *this);
    out.lit("; UTC=");
    context.appendDateTime(out, UTC);
    out.lit(";GPSOn=");
    appendC(out, yesNoLiteral(GPSOn));
    out.lit(";GPSt=");
    context.appendDateTime(out, GPSTime);
    out.lit(";B=");
    context.appendFixed(out, Lat, 10, 5);
    out.lit(";L=");
    context.appendFixed(out, Lon, 10, 5);
    out.lit(";Speed=");
    out.decimal(Speed);
    out.lit(";Dir=");
    out.decimal(Az);
    out.lit(";V=");
    appendC(out, yesNoLiteral(Valid));
    out.lit(";NSS=");
    appendC(out, navSystemLiteral(NavSystem));
    out.lit(";sats=");
    out.decimal(SatCount);
    out.lit(";GSMOn=");
    appendC(out, yesNoLiteral(GSMOn));
    out.lit(";GSMReg=");
    appendC(out, yesNoLiteral(GSMReg));
    out.lit(";GSMLevel=");
    out.decimal(GSMLevel);
    out.lit(";GSMRoam=");
    appendC(out, yesNoLiteral(GSMRoaming));
    out.lit(";Pow=");
    context.appendFixed(out, Power, 5, 2);
    out.lit(";ExPow=");
    context.appendFixed(out, ExtPower, 5, 2);
    out.lit(";Od=");
    appendOdometers(out, context, *this);
    out.lit(";An=");
    appendJoined(out, Analogs, 8);
    out.lit(";DIN=");
    appendDin(out, *this);
    out.lit(";OUT=");
    appendOut(out, *this);
    out.lit(";Seconds=");
    out.decimal(TimeFromLastPoint);
    out.lit(";ValidSeconds=");
    out.decimal(SecFromLastPoint);
    out.lit(";Guard=");
    out.decimal(GuardStatus);
    out.lit(";WorkMode=");
    out.decimal(WorkMode);
    out.lit(";AlarmMode=");
    out.decimal(AlarmMode);
    out.lit(";USBOn=");
    appendC(out, yesNoLiteral(USBOn));
    out.lit(";ClkSyncBySMS=");
    appendC(out, yesNoLiteral(ClkSyncSMS));
    out.lit(";ClkSyncByGPS=");
    appendC(out, yesNoLiteral(ClkSyncGPS));
    out.lit(";FreqFuel=");
    appendEachSlashed(out, FreqFuel, 8);
    out.lit(";TempFuel=");
    appendEachSlashed(out, TempFuel, 8);
    out.lit(";FuelLevel=");
    appendEachSlashed(out, LevFuel, 8);
    out.lit(";Temperature=");
    appendEachSlashed(out, T, 8);
    out.lit(";ev: ");
    appendEventDecode(out, context, Event, EventValue);
    out.lit(";evcode: ");
    out.hex(static_cast<uint32_t>(Event), 2);
    if (isFlagFamily(*this)) {
        out.lit(";flgs:");
        appendEachSlashed(out, Flags, 8);
    }
    if (NavigationOld)
        out.lit(" - old nav");
}
