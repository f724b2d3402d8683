#include "base/datetime.h"

#include "base/qttranslations.h"
#include "base/regionalsettings.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <limits>

namespace DateTimeText {

namespace {

constexpr qint64 MsecsPerDay = 86400000;
// The day count of 1899-12-30, the day 0 of record date-times.
const qint64 BaseJulianDay = QDate(1899, 12, 30).toJulianDay();
// Keeps day counts far inside what QDate and 64-bit milliseconds hold.
constexpr double MaxAbsDays = 1.0e11;

// The calendar day and the time of day of a record date-time. The value is
// rounded to the millisecond once; the integer part is the day (counting back
// from day 0 for negative values) and the fraction, taken as absolute value,
// the time of day.
bool split(double days, QDate* date, QTime* time)
{
    if (!std::isfinite(days) || std::fabs(days) > MaxAbsDays)
        return false;
    const qint64 msecs = static_cast<qint64>(std::nearbyint(days * double(MsecsPerDay)));
    const qint64 day = msecs / MsecsPerDay;               // truncates toward zero
    const qint64 msecOfDay = std::llabs(msecs % MsecsPerDay);
    *date = QDate::fromJulianDay(BaseJulianDay + day);
    *time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecOfDay));
    return date->isValid() && time->isValid();
}

QLocale namesLocale()
{
    return regionalLanguage();
}

void appendNumber(QString& out, int value, int minDigits)
{
    char buffer[16];
    int length = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        buffer[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (length < minDigits)
        buffer[length++] = '0';
    if (value < 0)
        out.append(QLatin1Char('-'));
    while (length > 0)
        out.append(QLatin1Char(buffer[--length]));
}

int runLength(const QString& text, qsizetype at)
{
    const QChar c = text.at(at);
    qsizetype end = at + 1;
    while (end < text.size() && text.at(end) == c)
        ++end;
    return static_cast<int>(end - at);
}

// Text in single quotes is literal; two quotes in a row stand for one quote.
qsizetype appendQuoted(QString& out, const QString& format, qsizetype at)
{
    const QChar quote = format.at(at);
    qsizetype i = at + 1;
    while (i < format.size()) {
        if (format.at(i) == quote) {
            if (quote == QLatin1Char('\'') && i + 1 < format.size() && format.at(i + 1) == quote) {
                out.append(quote);
                i += 2;
                continue;
            }
            return i + 1;
        }
        out.append(format.at(i));
        ++i;
    }
    return i;
}

int hour12(int hour)
{
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

// d dd ddd dddd: the day of the month, then the day's short and long name.
void appendDay(QString& out, const QDate& date, int count)
{
    if (count <= 2)
        appendNumber(out, date.day(), count);
    else
        out.append(namesLocale().dayName(date.dayOfWeek(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
}

// M MM MMM MMMM: the month's number, then its short and its standalone long name.
void appendMonth(QString& out, const QDate& date, int count)
{
    if (count <= 2)
        appendNumber(out, date.month(), count);
    else if (count == 3)
        out.append(namesLocale().monthName(date.month(), QLocale::ShortFormat));
    else
        out.append(namesLocale().standaloneMonthName(date.month(), QLocale::LongFormat));
}

void appendWindows(QString& out, const QString& format, const QDate& date, const QTime& time)
{
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            i = appendQuoted(out, format, i);
            continue;
        }
        const int count = runLength(format, i);
        switch (c.unicode()) {
        case 'd':
            appendDay(out, date, count);
            break;
        case 'M':
            appendMonth(out, date, count);
            break;
        case 'y':
            if (count == 1)
                appendNumber(out, date.year() % 100, 1);
            else if (count == 2)
                appendNumber(out, date.year() % 100, 2);
            else
                appendNumber(out, date.year(), 4);
            break;
        case 'H':
            appendNumber(out, time.hour(), qMin(count, 2));
            break;
        case 'h':
            appendNumber(out, hour12(time.hour()), qMin(count, 2));
            break;
        case 'm':
            appendNumber(out, time.minute(), qMin(count, 2));
            break;
        case 's':
            appendNumber(out, time.second(), qMin(count, 2));
            break;
        case 't': {
            const QString designator = time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out.append(count == 1 ? designator.left(1) : designator);
            break;
        }
        case 'g':
            // Era names are not used by the workstation's formats.
            break;
        default:
            out.append(QString(count, c));
            break;
        }
        i += count;
    }
}

// An am/pm designator anywhere outside quotes makes the hours 12-hour.
bool hasAmPm(const QString& pattern)
{
    QChar quote;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        const QStringView rest = QStringView(pattern).mid(i);
        if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)
            || rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)
            || rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString shortTimeFormat(const QString& longTime)
{
    // The long time format without its seconds (and the separator before them).
    QString result;
    qsizetype i = 0;
    while (i < longTime.size()) {
        const QChar c = longTime.at(i);
        if (c == QLatin1Char('s')) {
            while (!result.isEmpty() && !result.back().isLetter() && result.back() != QLatin1Char('\''))
                result.chop(1);
            i += runLength(longTime, i);
            continue;
        }
        result.append(c);
        ++i;
    }
    return result;
}

// The short date, one blank, the long time; the date alone at exactly midnight.
void appendDateTime(QString& out, const QDate& date, const QTime& time, const RegionalSettings& regional)
{
    appendWindows(out, regional.shortDateFormat, date, time);
    if (time.msecsSinceStartOfDay() != 0) {
        out.append(QLatin1Char(' '));
        appendWindows(out, regional.longTimeFormat, date, time);
    }
}

// am/pm, a/p and ampm at the start of rest, in the case the pattern writes
// them (ampm: always upper case); returns the letters used, 0 for none.
qsizetype appendAmPm(QString& out, QStringView rest, const QTime& time)
{
    const bool morning = time.hour() < 12;
    const bool upper = rest.at(0).isUpper();
    if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
        const QString text = QString::fromLatin1(morning ? "am" : "pm");
        out.append(upper ? text.toUpper() : text);
        return 5;
    }
    if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
        out.append(QLatin1Char(morning ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p')));
        return 3;
    }
    if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
        out.append(morning ? QStringLiteral("AM") : QStringLiteral("PM"));
        return 4;
    }
    return 0;
}

// The letter of a Delphi pattern as one case; m right after an hour is the minute (N).
QChar delphiToken(QChar c, QChar* lastToken)
{
    QChar token = c.toUpper();
    if (token.unicode() < 'A' || token.unicode() > 'Z')
        return c;
    if (token == QLatin1Char('M') && *lastToken == QLatin1Char('H'))
        token = QLatin1Char('N');
    *lastToken = token;
    return token;
}

void appendDelphi(QString& out, const QString& pattern, const QDate& date, const QTime& time,
                  const RegionalSettings& regional)
{
    const bool twelveHour = hasAmPm(pattern);
    QChar lastToken;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            i = appendQuoted(out, pattern, i);
            continue;
        }
        const QChar token = delphiToken(c, &lastToken);
        // Runs are counted case-insensitively, as the letters are.
        qsizetype end = i + 1;
        while (end < pattern.size() && pattern.at(end).toUpper() == c.toUpper())
            ++end;
        const int count = static_cast<int>(end - i);
        switch (token.unicode()) {
        case 'C':
            appendDateTime(out, date, time, regional);
            i += 1;
            continue;
        case 'D':
            if (count <= 4)
                appendDay(out, date, count);
            else
                appendWindows(out, regional.shortDateFormat, date, time);
            break;
        case 'M':
            appendMonth(out, date, count);
            break;
        case 'Y':
            if (count <= 2)
                appendNumber(out, date.year() % 100, 2);
            else
                appendNumber(out, date.year(), 4);
            break;
        case 'H':
            appendNumber(out, twelveHour ? hour12(time.hour()) : time.hour(), qMin(count, 2));
            break;
        case 'N':
            appendNumber(out, time.minute(), qMin(count, 2));
            break;
        case 'S':
            appendNumber(out, time.second(), qMin(count, 2));
            break;
        case 'Z':
            appendNumber(out, time.msec(), count >= 3 ? 3 : 1);
            break;
        case 'T':
            appendWindows(out, count >= 2 ? regional.longTimeFormat : shortTimeFormat(regional.longTimeFormat),
                          date, time);
            break;
        case 'A':
            if (const qsizetype used = appendAmPm(out, QStringView(pattern).mid(i), time)) {
                i += used;
                continue;
            }
            out.append(QString(count, c));
            break;
        case '/':
            for (int k = 0; k < count; ++k)
                out.append(regional.dateSeparator);
            break;
        case ':':
            for (int k = 0; k < count; ++k)
                out.append(regional.timeSeparator);
            break;
        default:
            out.append(pattern.mid(i, count));
            break;
        }
        i += count;
    }
}

} // namespace

bool toDateAndTime(double days, QDate* date, QTime* time)
{
    return split(days, date, time);
}

QDateTime fromDays(double days)
{
    QDate date;
    QTime time;
    if (!split(days, &date, &time))
        return {};
    return QDateTime(date, time);
}

double toDays(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    const qint64 day = dateTime.date().toJulianDay() - BaseJulianDay;
    const double fraction = double(dateTime.time().msecsSinceStartOfDay()) / double(MsecsPerDay);
    // Before day 0 the fraction still counts forward from midnight of the day.
    return day < 0 ? double(day) - fraction : double(day) + fraction;
}

double nowDays()
{
    // Every received record asks for the time, and each local-time conversion
    // looks at the system time zone file. The offset from UTC only changes on a
    // whole second, so one conversion per second gives the same value.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = utcMs >= 0 ? utcMs / 1000 : -((999 - utcMs) / 1000);
    if (second != cachedSecond) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc()) * 1000;
        cachedSecond = second;
    }
    const qint64 localMs = utcMs + offsetMs;
    const qint64 epochDay = localMs >= 0 ? localMs / MsecsPerDay : -((MsecsPerDay - 1 - localMs) / MsecsPerDay);
    const qint64 day = QDate(1970, 1, 1).toJulianDay() + epochDay - BaseJulianDay;
    const double fraction = double(localMs - epochDay * MsecsPerDay) / double(MsecsPerDay);
    return day < 0 ? double(day) - fraction : double(day) + fraction;
}

QString dateTimeText(double days, const RegionalSettings& regional)
{
    QDate date;
    QTime time;
    if (!split(days, &date, &time))
        return {};
    QString out;
    out.reserve(24);
    appendDateTime(out, date, time, regional);
    return out;
}

QString dateTimeText(const QDateTime& dateTime, const RegionalSettings& regional)
{
    if (!dateTime.isValid())
        return {};
    QString out;
    out.reserve(24);
    appendDateTime(out, dateTime.date(), dateTime.time(), regional);
    return out;
}

QString formatDelphi(const QString& pattern, const QDateTime& dateTime, const RegionalSettings& regional)
{
    if (!dateTime.isValid())
        return {};
    QString out;
    out.reserve(pattern.size() + 8);
    appendDelphi(out, pattern, dateTime.date(), dateTime.time(), regional);
    return out;
}

QString formatWindows(const QString& format, const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    QString out;
    out.reserve(format.size() + 8);
    appendWindows(out, format, dateTime.date(), dateTime.time());
    return out;
}

} // namespace DateTimeText
