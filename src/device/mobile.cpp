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
    ID.clear();
    Lat = 0;
    Lon = 0;
    Speed = 0;
    MaxSpeed = 0;
    Az = 0;
    Altitude = 0;
    UTC = 0;
    GPSTime = 0;
    Event = 0;
    EventValue = 0;
    Valid = false;
    NavigationOld = false;
    NavSystem = 0;
    SatCount = 0;
    Power = 0;
    ExtPower = 0;
    Odometer1 = 0;
    Odometer2 = 0;
    DLKP = 0;
    SignType.clear();
    GSMLevel = 99;
    GuardStatus = 0;
    WorkMode = 0;
    AlarmMode = 0;
    Inputs.fill(ByteBool());
    Outs.fill(ByteBool());
    Analogs.fill(0);
    Flags.fill(0);
    FreqFuel.fill(0);
    TempFuel.fill(0);
    LevFuel.fill(0);
    T.fill(0);
    KeyID.fill(0);
}

void TMobile::Init(const TMobileRecord& Rec)
{
    RecTime = Rec.RecTime;
    ID.assign(Rec.ID);
    ID2.assign(Rec.ID2);
    Lat = Rec.Lat;
    Lon = Rec.Lon;
    Speed = Rec.Speed;
    MaxSpeed = Rec.MaxSpeed;
    Az = Rec.Az;
    Altitude = Rec.Altitude;
    UTC = Rec.UTC;
    GPSTime = Rec.GPSTime;
    Event = Rec.Event;
    EventValue = Rec.EventValue;
    Valid = Rec.Valid;
    NavSystem = Rec.NavSystem;
    NavigationOld = Rec.NavigationOld;
    SatCount = Rec.SatCount;
    Power = Rec.Power;
    ExtPower = Rec.ExtPower;
    Odometer1 = Rec.Odometer1;
    Odometer2 = Rec.Odometer2;
    KeyID = Rec.KeyID;
    DLKP = Rec.DLKP;
    TimeFromLastPoint = Rec.TimeFromLastPoint;
    SecFromLastPoint = Rec.SecFromLastPoint;
    MessageCounter = Rec.MessageCounter;
    SignType.assign(Rec.SignType);
    GSMLevel = Rec.GSMLevel;
    GuardStatus = Rec.GuardStatus;
    WorkMode = Rec.WorkMode;
    AlarmMode = Rec.AlarmMode;
    GPSOn = Rec.GPSOn;
    GSMOn = Rec.GSMOn;
    USBOn = Rec.USBOn;
    ClkSyncSMS = Rec.ClkSyncSMS;
    ClkSyncGPS = Rec.ClkSyncGPS;
    GSMReg = Rec.GSMReg;
    GSMRoaming = Rec.GSMRoaming;
    Inputs = Rec.Inputs;
    Outs = Rec.Outs;
    Analogs = Rec.Analogs;
    Flags = Rec.Flags;
    FreqFuel = Rec.FreqFuel;
    TempFuel = Rec.TempFuel;
    LevFuel = Rec.LevFuel;
    T = Rec.T;
}

TMobileRecord TMobile::MobileRec() const
{
    return MobileRec(TMobileRecord());
}

TMobileRecord TMobile::MobileRec(const TMobileRecord& base) const
{
    TMobileRecord rec = base;
    rec.RecTime = RecTime;
    rec.ID.assign(ID);
    rec.ID2.assign(ID2);
    rec.Lat = Lat;
    rec.Lon = Lon;
    rec.Speed = Speed;
    rec.MaxSpeed = MaxSpeed;
    rec.Az = Az;
    rec.Altitude = Altitude;
    rec.UTC = UTC;
    rec.GPSTime = GPSTime;
    rec.Event = Event;
    rec.EventValue = EventValue;
    rec.Valid = Valid;
    rec.NavSystem = NavSystem;
    rec.NavigationOld = NavigationOld;
    rec.SatCount = SatCount;
    rec.Power = Power;
    rec.ExtPower = ExtPower;
    rec.Odometer1 = Odometer1;
    rec.Odometer2 = Odometer2;
    rec.KeyID = KeyID;
    rec.DLKP = DLKP;
    rec.TimeFromLastPoint = TimeFromLastPoint;
    rec.SecFromLastPoint = SecFromLastPoint;
    rec.MessageCounter = MessageCounter;
    rec.SignType.assign(SignType);
    rec.GSMLevel = GSMLevel;
    rec.GuardStatus = GuardStatus;
    rec.WorkMode = WorkMode;
    rec.AlarmMode = AlarmMode;
    rec.GPSOn = GPSOn;
    rec.GSMOn = GSMOn;
    rec.USBOn = USBOn;
    rec.ClkSyncSMS = ClkSyncSMS;
    rec.ClkSyncGPS = ClkSyncGPS;
    rec.GSMReg = GSMReg;
    rec.GSMRoaming = GSMRoaming;
    rec.Inputs = Inputs;
    rec.Outs = Outs;
    rec.Analogs = Analogs;
    rec.Flags = Flags;
    rec.FreqFuel = FreqFuel;
    rec.TempFuel = TempFuel;
    rec.LevFuel = LevFuel;
    rec.T = T;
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
    return static_cast<int32_t>(pack(0) + pack(4));
}

QString TMobile::IDText(const RegionalSettings& regional) const
{
    return CodePage(regional.codePage).decode(ID.bytes().data(), ID.size());
}
