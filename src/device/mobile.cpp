/*
 * Carries a decoded message across records and converts it to and from the raw record. Clear
 * starts a new message but keeps link and status fields. Init takes a record in and bounds its
 * string lengths, and MobileRec writes the record back over a base.
 */
#include "device/mobile.h"

#include "base/codepage.h"
#include "base/datetime.h"
#include "base/regionalsettings.h"

TMobile::TMobile()
{
    Clear();
    RecTime = DateTimeText::nowDays();
}

void TMobile::Clear()
{
    FNotForMainTable = false;
    // The record's fields start over; these survive.
    const TMobileRecord kept = *this;
    // Only the TMobileRecord part is reset; EvSpec, Param and the other TMobile fields keep their
    // values.
    static_cast<TMobileRecord&>(*this) = TMobileRecord();
    RecTime = kept.RecTime;
    ID2 = kept.ID2;
    MessageCounter = kept.MessageCounter;
    TimeFromLastPoint = kept.TimeFromLastPoint;
    SecFromLastPoint = kept.SecFromLastPoint;
    GPSOn = kept.GPSOn;
    GSMOn = kept.GSMOn;
    USBOn = kept.USBOn;
    ClkSyncSMS = kept.ClkSyncSMS;
    ClkSyncGPS = kept.ClkSyncGPS;
    GSMReg = kept.GSMReg;
    GSMRoaming = kept.GSMRoaming;
    GSMLevel = 99;
}

void TMobile::Init(const TMobileRecord& Rec)
{
    static_cast<TMobileRecord&>(*this) = Rec;
    // A length byte may claim more characters than the field holds.
    ID.length = static_cast<uint8_t>(ID.size());
    ID2.length = static_cast<uint8_t>(ID2.size());
    SignType.length = static_cast<uint8_t>(SignType.size());
}

TMobileRecord TMobile::MobileRec() const
{
    return MobileRec(TMobileRecord());
}

TMobileRecord TMobile::MobileRec(const TMobileRecord& base) const
{
    TMobileRecord rec = *this;
    // Each string's text over the bytes of base.
    rec.ID = base.ID;
    // assign overwrites only the text and the length, so the bytes after the text keep base's
    // values.
    rec.ID.assign(ID);
    rec.ID2 = base.ID2;
    rec.ID2.assign(ID2);
    rec.SignType = base.SignType;
    rec.SignType.assign(SignType);
    return rec;
}

int32_t TMobile::FlagsToLongInt() const
{
    // Unsigned arithmetic: the packing wraps in 32 bits by design.
    auto pack = [this](size_t first) {
        uint32_t word = 0;
        for (size_t i = 0; i < 4; ++i)
            word += static_cast<uint32_t>(Flags[first + i]) << (8 * i);
        return word;
    };
    // Flags are shifted but not masked, so a flag above 255 spills into the next byte. Flags 1 =
    // 1, 2 = 2 and 5 = 1 give 1 + 512 + 1 = 514.
    return static_cast<int32_t>(pack(0) + pack(4));
}

QString TMobile::IDText(const RegionalSettings& regional) const
{
    return CodePage(regional.codePage).decode(ID.bytes().data(), ID.size());
}
