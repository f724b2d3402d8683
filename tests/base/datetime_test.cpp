/*
 * Checks DateTimeText, which converts between QDateTime and a day count where 0.0 is 1899-12-30 at
 * midnight and the fraction is the time of day. Negative values follow the Windows rule. The file
 * covers rounding to the millisecond, invalid input, round trips, record text that leaves out an
 * exact-midnight time, Windows-style and Delphi-style format strings under RegionalSettings, and
 * nowDays in a zone away from UTC.
 */
#include "base/datetime.h"
#include "base/regionalsettings.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace {

// One millisecond expressed in days, used to place values just beside a millisecond or day
// boundary.
constexpr double MsecDays = 1.0 / 86400000.0;

// Builds a local QDateTime; the time parts default to midnight.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TEST(DateTimeText, DaysToDateTimeWithTheWindowsConventionForNegativeValues)
{
    const struct
    {
        double days;
        QDateTime expected;
    } cases[] = {
        {0.0, at(1899, 12, 30)},
        {1.0, at(1899, 12, 31)},
        {2.0, at(1900, 1, 1)},
        {45000.5, at(2023, 3, 15, 12)},
        {45000.75, at(2023, 3, 15, 18)},
        // The integer part counts days back, the fraction is still the time of day.
        {-0.5, at(1899, 12, 30, 12)},
        {-1.0, at(1899, 12, 29)},
        {-1.25, at(1899, 12, 29, 6)},
        {-2.0, at(1899, 12, 28)},
        {-693593.0, at(1, 1, 1)},
        // Rounded to the nearest millisecond, carrying into the next day.
        {45000.5 + 0.4 * MsecDays, at(2023, 3, 15, 12)},
        {45000.5 + 0.6 * MsecDays, at(2023, 3, 15, 12, 0, 0, 1)},
        {45000.5 + 499.6 * MsecDays, at(2023, 3, 15, 12, 0, 0, 500)},
        {45001.0 - 0.3 * MsecDays, at(2023, 3, 16)},
        {45001.0 - 0.7 * MsecDays, at(2023, 3, 15, 23, 59, 59, 999)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeText::fromDays(c.days), c.expected) << std::setprecision(17) << c.days;
    }
    EXPECT_FALSE(DateTimeText::fromDays(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(DateTimeText::fromDays(std::numeric_limits<double>::infinity()).isValid());
    // 1e300 is finite but lies far outside any QDate range, so it also gives an invalid result.
    EXPECT_FALSE(DateTimeText::fromDays(1e300).isValid());
    QDate date;
    QTime time;
    // toDateAndTime splits the same conversion into a date and a time and reports success; NaN
    // returns false.
    EXPECT_TRUE(DateTimeText::toDateAndTime(-1.25, &date, &time));
    EXPECT_EQ(QDateTime(date, time), at(1899, 12, 29, 6));
    EXPECT_FALSE(DateTimeText::toDateAndTime(std::numeric_limits<double>::quiet_NaN(), &date, &time));
}

TEST(DateTimeText, DateTimeToDaysAndBack)
{
    const struct
    {
        QDateTime dateTime;
        double days;
    } cases[] = {
        {at(1899, 12, 30), 0.0},
        {at(2023, 3, 15, 12), 45000.5},
        {at(1899, 12, 29, 6), -1.25},
        {at(1899, 12, 28, 18), -2.75},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DateTimeText::toDays(c.dateTime), c.days) << c.dateTime.toString().toStdString();

    // Millisecond values, including one before the epoch day, must come back unchanged after
    // toDays and then fromDays.
    const QDateTime roundTrip[] = {
        at(2024, 2, 29, 23, 59, 59, 999), at(1999, 12, 31, 0, 0, 0, 1), at(1850, 6, 1, 13, 14, 15, 16),
        at(1899, 12, 29, 23, 59, 59, 999), at(2100, 1, 1, 7, 8, 9, 10)};
    for (const QDateTime& dateTime : roundTrip)
        EXPECT_EQ(DateTimeText::fromDays(DateTimeText::toDays(dateTime)), dateTime) << dateTime.toString().toStdString();
}

TEST(DateTimeText, RecordDateTimeTextDropsTheTimeAtExactMidnight)
{
    const RegionalSettings regional = RegionalSettings::russian();
    const struct
    {
        double days;
        const char* expected;
    } cases[] = {
        {45000.5, "15.03.2023 12:00:00"},
        {45000.0, "15.03.2023"},
        {45000.0 + 1 * MsecDays, "15.03.2023 0:00:00"},
        {45000.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0, "15.03.2023 9:05:07"},
        {45001.0 - 0.3 * MsecDays, "16.03.2023"},
        {-1.25, "29.12.1899 6:00:00"},
        {0.0, "30.12.1899"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeText::dateTimeText(c.days, regional), QString::fromUtf8(c.expected)) << c.days;
    EXPECT_EQ(DateTimeText::dateTimeText(at(2023, 3, 15, 9, 5, 7), regional), QStringLiteral("15.03.2023 9:05:07"));
    EXPECT_EQ(DateTimeText::dateTimeText(at(2023, 3, 15), regional), QStringLiteral("15.03.2023"));
    // NaN gives an empty string.
    EXPECT_EQ(DateTimeText::dateTimeText(std::numeric_limits<double>::quiet_NaN(), regional), QString());

    RegionalSettings us = regional;
    us.shortDateFormat = QStringLiteral("M/d/yyyy");
    us.longTimeFormat = QStringLiteral("h:mm:ss tt");
    // 0.75 of a day is 18:00, which the 12-hour format with tt prints as 6:00:00 PM.
    EXPECT_EQ(DateTimeText::dateTimeText(45000.75, us), QStringLiteral("3/15/2023 6:00:00 PM"));
}

TEST(DateTimeText, WindowsFormats)
{
    const QDateTime morning = at(2023, 3, 5, 9, 7, 3);
    const QDateTime evening = at(2007, 11, 25, 0, 45, 59);
    const struct
    {
        const char* format;
        const QDateTime& dateTime;
        const char* expected;
    } cases[] = {
        {"dd.MM.yyyy", morning, "05.03.2023"},
        {"d.M.yy", morning, "5.3.23"},
        {"yyyy-MM-dd", evening, "2007-11-25"},
        {"y", evening, "7"},
        {"H:mm:ss", morning, "9:07:03"},
        {"HH:mm:ss", morning, "09:07:03"},
        {"h:m:s t", evening, "12:45:59 A"},
        {"hh:mm tt", at(2023, 1, 1, 13, 5), "01:05 PM"},
        {"'at' HH'h'", morning, "at 09h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeText::formatWindows(QString::fromUtf8(c.format), c.dateTime), QString::fromUtf8(c.expected))
            << c.format;
}

TEST(DateTimeText, DelphiPatterns)
{
    RegionalSettings regional = RegionalSettings::russian();
    const QDateTime dateTime = at(2023, 3, 5, 9, 7, 3, 45);
    const struct
    {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"dd.mm.yyyy", "05.03.2023"},
        {"hh:nn", "09:07"},
        {"dd_mm_yy_hh_nn", "05_03_23_09_07"},
        {"dd.mm.yyyy hh:nn:ss", "05.03.2023 09:07:03"},
        {"hh:mm", "09:07"},               // m after h is the minute
        {"d/m/yy", "5.3.23"},             // '/' is the date separator
        {"hh:nn:ss.zzz", "09:07:03.045"},
        {"DD.MM.YYYY", "05.03.2023"},
        {"ddddd tt", "05.03.2023 9:07:03"},
        {"c", "05.03.2023 9:07:03"},
        {"'Время' hh\"h\"", "Время 09h"},
        {"h:nn am/pm", "9:07 am"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeText::formatDelphi(QString::fromUtf8(c.pattern), dateTime, regional),
                  QString::fromUtf8(c.expected))
            << c.pattern;

    regional.dateSeparator = QLatin1Char('-');
    regional.timeSeparator = QLatin1Char('.');
    // '/' and ':' take the regional separators, so the result uses '-' and '.'.
    EXPECT_EQ(DateTimeText::formatDelphi(QStringLiteral("dd/mm/yyyy hh:nn"), dateTime, regional),
              QStringLiteral("05-03-2023 09.07"));
    // A literal '.' in the pattern is not a separator token and stays as written, whatever
    // dateSeparator is.
    EXPECT_EQ(DateTimeText::formatDelphi(QStringLiteral("dd.mm.yyyy"), dateTime, regional),
              QStringLiteral("05.03.2023"));
}

TEST(DateTimeText, NowIsTheLocalTimeOfTheCall)
{
    // A zone away from UTC, so that the offset shows; taken from the next whole
    // second on, as the offset is kept per second.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Asia/Yekaterinburg");
    tzset();
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    // Busy-waits until the clock passes into the next whole second.
    while (QDateTime::currentMSecsSinceEpoch() / 1000 == second) {
    }
    for (int i = 0; i < 3; ++i) {
        // Wrapping nowDays between two local readings only holds if it uses the same local zone; a
        // UTC-based value would differ by the zone's offset and fail both checks.
        const double before = DateTimeText::toDays(QDateTime::currentDateTime());
        const double now = DateTimeText::nowDays();
        const double after = DateTimeText::toDays(QDateTime::currentDateTime());
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
    }
    // Restores or removes TZ, then calls tzset again so that later tests run in the original zone.
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace
