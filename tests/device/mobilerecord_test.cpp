/*
 * Checks the fixed byte layout of a mobile record and how that record converts to and from
 * TMobile. TMobileRecord::fromBytes reads a buffer of at least MobileRecordSize bytes into fields,
 * and toBytes writes them back. Each layout test builds a zero buffer, patches bytes at known
 * offsets, then expects both the read values and an exact round trip. TMobile::Init copies a
 * record in and cuts over-long string lengths to each field's capacity. MobileRec writes the
 * record out again, either over a given record or over zeros, and Clear and the constructor set
 * the defaults checked at the end.
 */
#include "device/mobile.h"
#include "device/mobilerecord.h"
#include "device/recordsamples.h"

#include "base/datetime.h"

#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One field of the layout: a printable name, a byte offset, the bytes to place there, an accessor
// that widens the value to double, and the value that accessor must return.
struct FieldCase
{
    const char* field;
    int offset;
    const char* hex;   // little-endian bytes written at the offset
    std::function<double(const TMobileRecord&)> read;
    // Widening to double lets one table hold ints, floats, doubles and the raw byte of boolean
    // fields. Float fields expect double(4.1f) rather than 4.1 because the stored float is read
    // and then widened.
    double expected;
};

// Every field gets a distinct value in one record, so a wrong offset or a
// wrong width reads a neighbour's bytes.
const std::vector<FieldCase>& fieldCases()
{
    // Offsets follow from widths. Lat at 138 and Lon at 146 are eight bytes apart, and Speed at
    // 154 is four bytes before MaxSpeed. Arrays are checked at their first and last entries, e.g.
    // Analogs[32] at 344 + 31 * 4 = 468, and KeyID[4] at 234 ends just before DLKP at 238.
    static const std::vector<FieldCase> cases = {
        {"RecTime", 0, "00000000508be440", [](auto& r) { return r.RecTime; }, 42074.5},
        {"Lat", 138, "0000000000e04b40", [](auto& r) { return r.Lat; }, 55.75},
        {"Lon", 146, "ae47e17a14ce42c0", [](auto& r) { return r.Lon; }, -37.61},
        {"Speed", 154, "feffffff", [](auto& r) { return r.Speed; }, -2},
        {"MaxSpeed", 158, "40420f00", [](auto& r) { return r.MaxSpeed; }, 1000000},
        {"Az", 162, "67010000", [](auto& r) { return r.Az; }, 359},
        {"Altitude", 166, "9cffffff", [](auto& r) { return r.Altitude; }, -100},
        {"UTC", 170, "00000000488be440", [](auto& r) { return r.UTC; }, 42074.25},
        {"GPSTime", 178, "000000000000f8bf", [](auto& r) { return r.GPSTime; }, -1.5},
        {"Event", 186, "41140000", [](auto& r) { return r.Event; }, 0x1441},
        {"EventValue", 190, "ffffffff", [](auto& r) { return r.EventValue; }, -1},
        {"Valid", 194, "02", [](auto& r) { return r.Valid.raw; }, 2},
        {"NavSystem", 195, "06", [](auto& r) { return r.NavSystem; }, 6},
        {"NavigationOld", 196, "01", [](auto& r) { return r.NavigationOld.raw; }, 1},
        {"SatCount", 197, "ff", [](auto& r) { return r.SatCount; }, 255},
        {"Power", 198, "33338340", [](auto& r) { return r.Power; }, double(4.1f)},
        {"ExtPower", 202, "9a9949c1", [](auto& r) { return r.ExtPower; }, double(-12.6f)},
        {"Odometer1", 206, "00000000004a9340", [](auto& r) { return r.Odometer1; }, 1234.5},
        {"Odometer2", 214, "000000205fa00242", [](auto& r) { return r.Odometer2; }, 1e10},
        {"KeyID[1]", 222, "07000000", [](auto& r) { return r.KeyID[0]; }, 7},
        {"KeyID[4]", 234, "ffffff7f", [](auto& r) { return r.KeyID[3]; }, 2147483647},
        {"DLKP", 238, "a5", [](auto& r) { return r.DLKP; }, 0xA5},
        {"TimeFromLastPoint", 239, "1e000000", [](auto& r) { return r.TimeFromLastPoint; }, 30},
        {"SecFromLastPoint", 243, "00000080", [](auto& r) { return r.SecFromLastPoint; }, -2147483648.0},
        {"MessageCounter", 247, "0c000000", [](auto& r) { return r.MessageCounter; }, 12},
        {"GSMLevel", 257, "15000000", [](auto& r) { return r.GSMLevel; }, 21},
        {"GuardStatus", 261, "03000000", [](auto& r) { return r.GuardStatus; }, 3},
        {"WorkMode", 265, "63000000", [](auto& r) { return r.WorkMode; }, 99},
        {"AlarmMode", 269, "feffffff", [](auto& r) { return r.AlarmMode; }, -2},
        {"GPSOn", 273, "01", [](auto& r) { return r.GPSOn.raw; }, 1},
        {"GSMOn", 274, "02", [](auto& r) { return r.GSMOn.raw; }, 2},
        {"USBOn", 275, "03", [](auto& r) { return r.USBOn.raw; }, 3},
        {"ClkSyncSMS", 276, "04", [](auto& r) { return r.ClkSyncSMS.raw; }, 4},
        {"ClkSyncGPS", 277, "05", [](auto& r) { return r.ClkSyncGPS.raw; }, 5},
        {"GSMReg", 278, "06", [](auto& r) { return r.GSMReg.raw; }, 6},
        {"GSMRoaming", 279, "07", [](auto& r) { return r.GSMRoaming.raw; }, 7},
        {"Inputs[1]", 280, "08", [](auto& r) { return r.Inputs[0].raw; }, 8},
        {"Inputs[32]", 311, "09", [](auto& r) { return r.Inputs[31].raw; }, 9},
        {"Outs[1]", 312, "0a", [](auto& r) { return r.Outs[0].raw; }, 10},
        {"Outs[32]", 343, "0b", [](auto& r) { return r.Outs[31].raw; }, 11},
        {"Analogs[1]", 344, "9cffffff", [](auto& r) { return r.Analogs[0]; }, -100},
        {"Analogs[32]", 468, "40420f00", [](auto& r) { return r.Analogs[31]; }, 1000000},
        {"Flags[1]", 472, "03000000", [](auto& r) { return r.Flags[0]; }, 3},
        {"Flags[8]", 500, "ffffffff", [](auto& r) { return r.Flags[7]; }, -1},
        {"FreqFuel[1]", 504, "67010000", [](auto& r) { return r.FreqFuel[0]; }, 359},
        {"TempFuel[1]", 536, "feffffff", [](auto& r) { return r.TempFuel[0]; }, -2},
        {"LevFuel[1]", 568, "1e000000", [](auto& r) { return r.LevFuel[0]; }, 30},
        {"T[1]", 600, "15000000", [](auto& r) { return r.T[0]; }, 21},
        {"T[8]", 628, "ffffff7f", [](auto& r) { return r.T[7]; }, 2147483647},
    };
    return cases;
}

// Starts from MobileRecordSize zero bytes and overwrites each patch at its offset, in list order,
// so a later patch wins where two overlap. Replacing with an equal length keeps the size unchanged
// while patches stay inside the buffer.
QByteArray recordWith(const std::vector<std::pair<int, QByteArray>>& patches)
{
    QByteArray bytes(MobileRecordSize, '\0');
    for (const auto& [offset, data] : patches)
        bytes.replace(offset, data.size(), data);
    return bytes;
}

// The first byte is the claimed length and may differ from the real text size, which the capacity
// tests need; e.g. shortString(3, "XYZ") gives four bytes.
QByteArray shortString(int lengthByte, const QByteArray& text)
{
    return char(lengthByte) + text;
}

} // namespace

// Every table field and the three strings share one buffer, so the reads, the untouched Inputs[1]
// and the byte-for-byte write-back must all agree.
TEST(MobileRecord, ReadsEveryFieldAtItsOffset)
{
    std::vector<std::pair<int, QByteArray>> patches;
    for (const FieldCase& c : fieldCases())
        patches.emplace_back(c.offset, QByteArray::fromHex(c.hex));
    // ID at 8 takes one length byte plus 64 characters, so ID2 starts at 8 + 65 = 73 and ends
    // before Lat at 138; SignType at 251 takes one plus 5, ending before GSMLevel at 257.
    patches.emplace_back(8, shortString(15, "350000000000017"));
    patches.emplace_back(73, shortString(3, "XYZ"));
    patches.emplace_back(251, shortString(4, "4713"));
    const QByteArray bytes = recordWith(patches);

    const TMobileRecord record = TMobileRecord::fromBytes(bytes).value();
    for (const FieldCase& c : fieldCases())
        EXPECT_EQ(c.read(record), c.expected) << c.field;
    EXPECT_EQ(record.ID.bytes(), QByteArrayView("350000000000017"));
    EXPECT_EQ(record.ID2.bytes(), QByteArrayView("XYZ"));
    EXPECT_EQ(record.SignType.bytes(), QByteArrayView("4713"));
    // Inputs[1] sits at 281, between the patched ends of the array, and must still read zero.
    EXPECT_EQ(record.Inputs[1].raw, 0);
    EXPECT_EQ(record.toBytes(), bytes);
}

// Twenty seeded random buffers must survive fromBytes then toBytes unchanged, so the record keeps
// every byte, including padding after string text.
TEST(MobileRecord, AnyBytesRoundTripExactly)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        QByteArray bytes = recordsamples::randomRecordBytes(seed);
        bytes[8] = char(200);   // length bytes beyond capacity survive too
        EXPECT_EQ(TMobileRecord::fromBytes(bytes).value().toBytes(), bytes) << seed;
    }
}

// fromBytes gives no value for any buffer shorter than MobileRecordSize. From a longer buffer it
// reads only the first MobileRecordSize bytes and ignores the ten 0x7f bytes appended.
TEST(MobileRecord, ReadsOnlyFromAWholeRecord)
{
    const QByteArray bytes = recordsamples::randomRecordBytes(3) + QByteArray(10, '\x7f');
    for (int length : {0, 1, MobileRecordSize - 1})
        EXPECT_FALSE(TMobileRecord::fromBytes(QByteArrayView(bytes).first(length)).has_value()) << length;
    for (int length : {MobileRecordSize, MobileRecordSize + 10}) {
        const std::optional<TMobileRecord> record = TMobileRecord::fromBytes(QByteArrayView(bytes).first(length));
        ASSERT_TRUE(record.has_value()) << length;
        EXPECT_EQ(record->toBytes(), bytes.first(MobileRecordSize)) << length;
    }
}

// Init cuts a claimed length to the field's capacity: ID claims 70 and keeps 64, and SignType
// claims 9 and keeps "57123", its 5 characters.
TEST(Mobile, InitCutsStringsToCapacity)
{
    // The length bytes claim 70 and 9 characters; the text stops at the field's end.
    const QByteArray bytes = recordWith({{8, shortString(70, QByteArray(64, 'A'))},
                                         {73, shortString(3, "XYZ")},
                                         {251, shortString(9, "57123")}});
    TMobile m;
    m.Init(TMobileRecord::fromBytes(bytes).value());
    EXPECT_EQ(m.ID.length, 64);
    EXPECT_EQ(m.ID.bytes(), QByteArrayView(QByteArray(64, 'A')));
    EXPECT_EQ(m.SignType.length, 5);
    EXPECT_EQ(m.SignType.bytes(), QByteArrayView("57123"));
    EXPECT_EQ(m.ID2.bytes(), QByteArrayView("XYZ"));
}

// A boolean byte of 2 at Valid or 0xff at Inputs[0] reads as true. MobileRec writes the raw byte
// back rather than 1.
TEST(Mobile, BooleanBytesOtherThanOneAreTrueAndKept)
{
    const QByteArray bytes = recordWith({{194, "\x02"}, {280, "\xff"}});
    TMobile m;
    m.Init(TMobileRecord::fromBytes(bytes).value());
    EXPECT_TRUE(m.Valid);
    EXPECT_TRUE(m.Inputs[0]);
    EXPECT_FALSE(m.Inputs[1]);
    const QByteArray back = m.MobileRec().toBytes();
    EXPECT_EQ(back[194], '\x02');
    EXPECT_EQ(back[280], '\xff');
}

// Clear runs before Init, so a reset object must still restore every byte from the record.
TEST(Mobile, InitThenMobileRecGivesTheRecordBack)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const QByteArray bytes = recordsamples::randomRecordBytes(seed);
        const TMobileRecord record = TMobileRecord::fromBytes(bytes).value();
        TMobile m;
        m.Clear();
        m.Init(record);
        // Over the same record every byte comes back, the bytes after the text included.
        EXPECT_EQ(m.MobileRec(record).toBytes(), bytes) << seed;

        // Over zeros, only the bytes after each string's text differ.
        QByteArray expected = bytes;
        // Capacities are 64 for ID and ID2 and 5 for SignType. For a length of 60, text positions
        // 60 to 63 become zero in the expected bytes.
        for (auto [offset, capacity] : {std::pair{8, 64}, {73, 64}, {251, 5}}) {
            // The uchar cast reads the length byte as 0 to 255 rather than as a negative char.
            const int length = static_cast<uchar>(bytes[offset]);
            for (int i = length; i < capacity; ++i)
                expected[offset + 1 + i] = 0;
        }
        EXPECT_EQ(m.MobileRec().toBytes(), expected) << seed;
    }
}

// Clear zeroes or falsifies the measured fields, empties ID and SignType, sets GSMLevel to 99 and
// clears NotForMainTable. RecTime, ID2, the counters, the seven status booleans, Param and EvSpec
// keep their values.
TEST(Mobile, ClearResetsTheRecordFieldsAndKeepsTheOthers)
{
    TMobile m;
    m.Init(TMobileRecord::fromBytes(recordsamples::randomRecordBytes(7)).value());
    m.setNotForMainTable(true);
    m.Param = 5;
    m.EvSpec = "ab";
    // The copy taken before Clear is the reference for every field that must survive.
    const TMobile before = m;

    m.Clear();
    EXPECT_FALSE(m.NotForMainTable());
    EXPECT_TRUE(m.ID.isEmpty());
    EXPECT_TRUE(m.SignType.isEmpty());
    EXPECT_EQ(m.GSMLevel, 99);
    EXPECT_EQ(m.Lat, 0);
    EXPECT_EQ(m.Lon, 0);
    // Summing the zero-cleared fields checks many of them at once.
    EXPECT_EQ(m.Speed + m.MaxSpeed + m.Az + m.Altitude + m.Event + m.EventValue, 0);
    EXPECT_EQ(m.UTC + m.GPSTime + m.Power + m.ExtPower + m.Odometer1 + m.Odometer2, 0);
    EXPECT_FALSE(m.Valid);
    EXPECT_FALSE(m.NavigationOld);
    EXPECT_EQ(m.NavSystem + m.SatCount + m.DLKP, 0);
    EXPECT_EQ(m.GuardStatus + m.WorkMode + m.AlarmMode, 0);
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_FALSE(m.Inputs[i]);
        EXPECT_FALSE(m.Outs[i]);
        EXPECT_EQ(m.Analogs[i], 0);
    }
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(m.Flags[i] | m.FreqFuel[i] | m.TempFuel[i] | m.LevFuel[i] | m.T[i], 0);
    for (int32_t key : m.KeyID)
        EXPECT_EQ(key, 0);

    EXPECT_EQ(m.RecTime, before.RecTime);
    EXPECT_EQ(m.ID2.bytes(), before.ID2.bytes());
    EXPECT_EQ(m.MessageCounter, before.MessageCounter);
    EXPECT_EQ(m.TimeFromLastPoint, before.TimeFromLastPoint);
    EXPECT_EQ(m.SecFromLastPoint, before.SecFromLastPoint);
    EXPECT_EQ(m.GPSOn.raw, before.GPSOn.raw);
    EXPECT_EQ(m.GSMOn.raw, before.GSMOn.raw);
    EXPECT_EQ(m.USBOn.raw, before.USBOn.raw);
    EXPECT_EQ(m.ClkSyncSMS.raw, before.ClkSyncSMS.raw);
    EXPECT_EQ(m.ClkSyncGPS.raw, before.ClkSyncGPS.raw);
    EXPECT_EQ(m.GSMReg.raw, before.GSMReg.raw);
    EXPECT_EQ(m.GSMRoaming.raw, before.GSMRoaming.raw);
    EXPECT_EQ(m.Param, 5);
    EXPECT_EQ(m.EvSpec, QByteArray("ab"));
}

// Constructing a TMobile stamps RecTime with the current day count, between two clock reads, and
// sets GSMLevel to 99 with empty parameter fields. Init from an all-zero record then replaces
// RecTime with 0.0.
TEST(Mobile, CreateStampsTheTimeAndInitReplacesIt)
{
    const double before = DateTimeText::nowDays();
    TMobile m;
    const double after = DateTimeText::nowDays();
    EXPECT_GE(m.RecTime, before);
    EXPECT_LE(m.RecTime, after);
    EXPECT_EQ(m.GSMLevel, 99);
    EXPECT_EQ(m.Param, 0);
    EXPECT_EQ(m.ParamValue, 0u);
    EXPECT_TRUE(m.ParamString.isEmpty());

    m.Init(TMobileRecord::fromBytes(QByteArray(MobileRecordSize, '\0')).value());
    EXPECT_EQ(m.RecTime, 0.0);
    // Day 0.0 converts back to the epoch of DateTimeText's day count.
    EXPECT_EQ(DateTimeText::fromDays(m.RecTime), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

// FlagsToLongInt puts Flags[i] and Flags[i + 4] into byte i and adds the two halves:
// {1,0,0,0,1,0,0,0} gives 1 + 1 = 2, not an OR. No mask is applied, so 0x1FF spills into the next
// byte and -1 stays -1.
TEST(Mobile, FlagsToLongIntPacksOneBytePerFlag)
{
    struct Case
    {
        std::array<int32_t, 8> flags;
        int32_t expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 0, 0, 0, 0}, 0x04030201},
        {{0, 0, 0, 0, 1, 2, 3, 4}, 0x04030201},              // the second word lands unshifted
        {{1, 0, 0, 0, 1, 0, 0, 0}, 2},
        {{0x1FF, 0, 0, 0, 0, 0, 0, 0}, 0x1FF},               // no masking
        {{0, 0, 0, 0xFF, 0, 0, 0, 0}, static_cast<int32_t>(0xFF000000u)},
        {{-1, 0, 0, 0, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        TMobile m;
        m.Flags = c.flags;
        EXPECT_EQ(m.FlagsToLongInt(), c.expected);
    }
}
