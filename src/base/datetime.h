#pragma once

#include <QDateTime>
#include <QString>

struct RegionalSettings;

// Date-times as the records carry them: days since 1899-12-30 00:00 as a double,
// the fraction being the time of day. One conversion, rounded to the millisecond,
// for every caller; negative values count back from 1899-12-30 with the fraction
// still the time of day (as the Windows convention has it).
namespace DateTimeText {

QDateTime fromDays(double days);
// The calendar day and time of day of a record date-time, without a time zone
// (no daylight-saving shift); false for NaN, infinities and absurd values.
bool toDateAndTime(double days, QDate* date, QTime* time);
double toDays(const QDateTime& dateTime);
double nowDays();

// The short date format, one blank, the long time format; the date alone when
// the time of day is exactly 00:00:00.000.
QString dateTimeText(double days, const RegionalSettings& regional);
QString dateTimeText(const QDateTime& dateTime, const RegionalSettings& regional);

// A pattern in the Delphi FormatDateTime notation: d dd m mm (month; minute
// after h or hh) yy yyyy h hh n nn s ss z zzz, '/' the date separator, ':' the
// time separator, 'ddddd' the short date, 'tt' the long time, text in quotes
// kept. Used for the fixed patterns "dd.mm.yyyy", "hh:nn", "dd_mm_yy_hh_nn".
QString formatDelphi(const QString& pattern, const QDateTime& dateTime, const RegionalSettings& regional);

// A Windows-notation date or time format (d dd M MM yy yyyy / H HH h hh m mm s ss tt).
QString formatWindows(const QString& format, const QDateTime& dateTime);

} // namespace DateTimeText
