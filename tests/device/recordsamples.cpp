/*
 * Builds test records for the device code: fixed sample messages, their record bytes and seeded
 * random record buffers. knownMessage sets one complete baseline, and goldenMessages derives
 * variants from it, each changing only chosen fields. goldenRecordBytes writes each one through
 * MobileRec, back to back, and randomRecordBytes returns the same bytes for the same seed.
 */
#include "device/recordsamples.h"

#include "base/codepage.h"
#include "base/datetime.h"

#include <QDateTime>
#include <random>

namespace recordsamples {

// Converts a calendar time to the day count used by the record's time fields. Calls such as
// days(2016, 2, 29) rely on defaults for the time parts.
double days(int year, int month, int day, int hour, int minute, int second)
{
    return DateTimeText::toDays(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

// Day-first dates, a comma as decimal separator and the CP1251 code page.
RegionalSettings russianRegional()
{
    RegionalSettings regional;
    regional.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    regional.longTimeFormat = QStringLiteral("H:mm:ss");
    regional.decimalSeparator = QLatin1Char(',');
    regional.dateSeparator = QLatin1Char('.');
    regional.timeSeparator = QLatin1Char(':');
    regional.codePage = QByteArrayLiteral("CP1251");
    return regional;
}

// Starts from Clear, so every field not set here keeps its cleared value, such as zero Analogs and
// Flags.
TMobile knownMessage()
{
    TMobile m;
    m.Clear();
    m.SignType.assign(QByteArrayView("57"));
    m.NavigationOld = false;
    m.MessageCounter = 12;
    m.ID.assign(QByteArrayView("350000000000017"));
    m.UTC = days(2015, 3, 11, 10, 15, 30);
    m.GPSTime = days(2015, 3, 11, 10, 15, 28);
    m.RecTime = days(2015, 3, 11, 10, 15, 31);
    m.Lat = 55.75;
    m.Lon = 37.61;
    m.Speed = 0;
    m.Az = 0;
    m.Valid = true;
    m.NavSystem = 3;
    m.SatCount = 9;
    m.GSMLevel = 21;
    m.Power = 4.1f;
    m.ExtPower = 12.6f;
    m.Odometer1 = 1234.5;
    m.Odometer2 = 0;
    m.Inputs[0] = true;
    m.Event = 19;
    m.EventValue = 0;
    m.GPSOn = true;
    m.GSMOn = true;
    m.GSMReg = true;
    m.ClkSyncGPS = true;
    m.USBOn = false;
    m.ClkSyncSMS = false;
    m.GSMRoaming = false;
    m.TimeFromLastPoint = 30;
    m.SecFromLastPoint = 30;
    m.GuardStatus = 0;
    m.WorkMode = 0;
    m.AlarmMode = 0;
    return m;
}

std::vector<TMobile> goldenMessages()
{
    std::vector<TMobile> messages;
    messages.push_back(knownMessage());

    // An old fix of the flag family: iButton event, flags, midnight and zero date-times.
    TMobile a = knownMessage();
    a.SignType.assign(QByteArrayView("4713"));
    a.NavigationOld = true;
    a.MessageCounter = -5;
    a.ID.assign(QByteArrayView("860000000000042"));
    a.UTC = days(2016, 2, 29);
    a.GPSTime = 0;
    a.RecTime = days(2016, 2, 29, 0, 0, 1);
    a.Lat = -33.868;
    a.Lon = 151.2093;
    a.Speed = 87;
    a.Az = 359;
    a.Valid = false;
    a.NavSystem = 7;
    a.SatCount = 0;
    a.GSMLevel = 99;
    a.Power = 0.125f;
    a.ExtPower = -0.005f;
    a.Odometer1 = 0.05;
    a.Odometer2 = -1234567.25;
    a.Inputs[0] = false;
    a.Inputs[9] = true;
    a.Inputs[10] = true;
    a.Outs[1] = true;
    // Only the first nine Analogs are listed; the brace assignment zero-fills the rest.
    a.Analogs = {1, -2, 3, 40000, 0, 0, 0, 2147483647, 9};
    a.Flags = {1, 0, -1, 255, 0, 0, 7, 8};
    a.Event = 11;
    a.EventValue = 3;
    a.KeyID[0] = 255;
    a.GuardStatus = 2;
    a.WorkMode = -1;
    a.AlarmMode = 5;
    a.USBOn = true;
    messages.push_back(a);

    // Family "17": only the second identifier, in Cyrillic; a boolean byte of 2.
    TMobile b = knownMessage();
    b.SignType.assign(QByteArrayView("17"));
    b.ID.clear();
    // ID2 holds bytes, so the text is encoded with CP1251 first.
    b.ID2.assign(CodePage(QByteArrayLiteral("CP1251")).encode(QStringLiteral("Тест-01")));
    // fromByte(2) keeps the raw byte, which reads as true but is not 1.
    b.Valid = ByteBool::fromByte(2);
    b.SatCount = 255;
    b.Speed = -1;
    b.Odometer1 = 99999.95;
    b.Event = 0x1441;
    b.EventValue = 77;
    b.FreqFuel = {100, 200, 300, 400, 500, 600, 700, 800};
    b.TempFuel = {-40, 0, 0, 0, 0, 0, 0, 55};
    b.LevFuel = {1, 2, 3, 4, 5, 6, 7, 8};
    // -2147483647 - 1 spells the lowest int32 value, because the literal 2147483648 does not fit
    // in int.
    b.T = {-30, 55, 0, 0, 0, 0, 0, -2147483647 - 1};
    b.GSMRoaming = true;
    messages.push_back(b);

    // A five-character tag that begins like the flag family; unknown event -1.
    TMobile c = knownMessage();
    c.SignType.assign(QByteArrayView("47130"));
    c.ID.assign(QByteArrayView("ABC"));
    c.Event = -1;
    c.Flags = {9, 9, 9, 9, 9, 9, 9, 9};
    c.NavSystem = 6;
    messages.push_back(c);

    // Family "57", an answer to a command, written at midnight.
    TMobile d = knownMessage();
    d.RecTime = days(2020, 1, 1);
    d.Event = 1003;
    d.Lat = 0.000005;
    d.Lon = -0.000004;
    messages.push_back(d);
    return messages;
}

QByteArray goldenRecordBytes()
{
    QByteArray bytes;
    // Each MobileRec is written over zeros and appended after the previous record.
    for (const TMobile& m : goldenMessages())
        bytes.append(m.MobileRec().toBytes());
    return bytes;
}

QByteArray randomRecordBytes(unsigned seed)
{
    // A fixed mt19937 seed makes each buffer repeatable, so a failure can name its seed.
    std::mt19937 random(seed);
    QByteArray bytes(MobileRecordSize, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    // The length bytes are drawn again within capacity: % 65 gives 0 to 64 and % 6 gives 0 to 5,
    // so the round-trip tests never see a cut length.
    bytes[8] = char(random() % 65);     // ID
    bytes[73] = char(random() % 65);    // ID2
    bytes[251] = char(random() % 6);    // SignType
    return bytes;
}

} // namespace recordsamples
