/*
 * Classifies spreadsheet number formats as a plain number, a date, a time or both, either by
 * built-in id or by scanning a custom format code.
 */
#include "workbook/xlsxnumberformat.h"

namespace XlsxNumberFormat {

Kind builtinKind(int id)
{
    // Ids outside these ranges count as plain numbers.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return Kind::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return Kind::Time;
    if (id == 22)
        return Kind::DateTime;
    return Kind::Number;
}

Kind codeKind(const QString& code)
{
    // Only the letters of the first section count; quoted text, escaped
    // characters, fills, paddings and [colour] or [condition] brackets do not.
    QString letters;
    bool elapsed = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('"')) {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            // An unterminated quote or bracket consumes the rest of the code.
            i = close < 0 ? code.size() : close;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // Skips the character after a backslash, underscore or asterisk, so "\d" or "*y" adds
            // no date letter.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = code.mid(i + 1, (close < 0 ? code.size() : close) - i - 1).toLower();
            // Elapsed-time brackets such as [h] or [mm] mark a time; any other bracket, such as a
            // colour, is ignored.
            elapsed = elapsed || inside == QLatin1String("h") || inside == QLatin1String("hh")
                      || inside == QLatin1String("m") || inside == QLatin1String("mm")
                      || inside == QLatin1String("s") || inside == QLatin1String("ss");
            i = close < 0 ? code.size() : close;
        } else {
            letters += c.toLower();
        }
    }
    // AM/PM markers are removed first so their letters do not count: "h:mm AM/PM" keeps only h and
    // m and is a Time.
    letters.remove(QLatin1String("am/pm")).remove(QLatin1String("a/p"));
    const bool time = elapsed || letters.contains(QLatin1Char('h')) || letters.contains(QLatin1Char('s'));
    // 'm' is minutes next to hours or seconds, months otherwise.
    const bool date = letters.contains(QLatin1Char('d')) || letters.contains(QLatin1Char('y'))
                      || (letters.contains(QLatin1Char('m')) && !time);
    // For "mm.yyyy" the y makes a date; for "mm:ss" the s makes a time and the m is minutes, so it
    // is Time.
    if (date && time)
        return Kind::DateTime;
    if (date)
        return Kind::Date;
    return time ? Kind::Time : Kind::Number;
}

} // namespace XlsxNumberFormat
