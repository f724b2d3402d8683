/*
 * Builds each message relay-sim sends from one seeded Mersenne Twister, so the same --random-seed
 * and call order give the same bytes except for the clock fields. record fills a device record
 * with random but plausible values shaped by the share options, control makes the 16-byte markers,
 * and the short and garbage makers give malformed input.
 */
#include "recordmaker.h"

#include "base/codepage.h"
#include "base/datetime.h"
#include "device/mobile.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>

// Keeps a reference to the options, which must outlive the maker.
RecordMaker::RecordMaker(const SimOptions& options) : m_options(options), m_random(options.seedRandom) {}

bool RecordMaker::chance(double percent)
{
    // At 0 and 100 percent no number is drawn, so changing such a share leaves the random sequence
    // of the other fields unchanged.
    if (percent <= 0)
        return false;
    if (percent >= 100)
        return true;
    return std::uniform_real_distribution<double>(0, 100)(m_random) < percent;
}

bool RecordMaker::nextIsMulti()
{
    return chance(m_options.multiShare);
}

QByteArray RecordMaker::record(const QString& id, int counter)
{
    static const CodePage codePage;
    const double now = DateTimeText::nowDays();
    const QDateTime u = QDateTime::currentDateTimeUtc();
    // Days since 1899-12-30 with the time of day as a fraction: noon UTC on 1899-12-31 gives 1.5.
    const double utc = QDate(1899, 12, 30).daysTo(u.date()) + u.time().msecsSinceStartOfDay() / 86400000.0;

    TMobile m;
    m.RecTime = now;
    m.ID.assign(codePage.encode(id));
    m.SignType.assign(codePage.encode(m_options.family));
    m.MessageCounter = counter;
    m.UTC = utc;
    m.GPSTime = utc;
    const bool valid = !chance(m_options.invalidShare);
    m.Valid = valid;
    m.NavigationOld = chance(m_options.oldShare);
    m.NavSystem = 2;
    // An invalid fix reports no satellites, a valid one 6 to 14.
    m.SatCount = static_cast<uint8_t>(valid ? std::uniform_int_distribution<int>(6, 14)(m_random) : 0);
    m.Lat = 55.75 + std::uniform_real_distribution<double>(-0.01, 0.01)(m_random);
    m.Lon = 37.62 + std::uniform_real_distribution<double>(-0.01, 0.01)(m_random);
    m.Speed = std::uniform_int_distribution<int>(0, 60)(m_random);
    m.Az = std::uniform_int_distribution<int>(0, 359)(m_random);
    m.Altitude = 150;
    m.GSMLevel = std::uniform_int_distribution<int>(12, 31)(m_random);
    m.Power = 12.0f + std::uniform_int_distribution<int>(0, 20)(m_random) / 10.0f;
    m.ExtPower = 24.0f;
    m.GPSOn = true;
    m.GSMOn = true;
    m.GSMReg = true;
    m.TimeFromLastPoint = 30;
    if (!m_options.events.isEmpty() && chance(m_options.eventShare)) {
        // Events are handed out in turn across all devices: with codes 5,7 the event records get
        // 5, 7, 5 and so on.
        m.Event = m_options.events.at(m_nextEvent);
        m_nextEvent = (m_nextEvent + 1) % static_cast<int>(m_options.events.size());
    }
    return m.MobileRec().toBytes();
}

QByteArray RecordMaker::emptyIdRecord(int counter)
{
    return record(QString(), counter);
}

QByteArray RecordMaker::shortMessage()
{
    // Length is 1 to one byte below a full record; control() puts 16 as the little-endian length
    // in byte 0, so zeroing that byte keeps a 16-byte result from matching.
    QByteArray bytes(std::uniform_int_distribution<int>(1, MobileRecordSize - 1)(m_random), Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(m_random());
    // Never a control message by chance.
    if (bytes.size() == 16)
        bytes[0] = 0;
    return bytes;
}

QByteArray RecordMaker::garbageMessage()
{
    QByteArray bytes(MobileRecordSize, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(m_random());
    return bytes;
}

QByteArray RecordMaker::control(const char kind[4])
{
    QByteArray bytes(16, '\0');
    // Layout: length 16 little-endian, "MAGC", the four kind bytes (no terminator is copied),
    // "MAGC" again.
    qToLittleEndian<quint32>(16, bytes.data());
    std::memcpy(bytes.data() + 4, "MAGC", 4);
    std::memcpy(bytes.data() + 8, kind, 4);
    std::memcpy(bytes.data() + 12, "MAGC", 4);
    return bytes;
}
