/*
 * Builds RegionalSettings. russian gives the struct's defaults. systemDefaults fills the values
 * from the system locale, converting its formats to Windows letters. fromProfile starts from
 * systemDefaults and overrides values from the [Locale] section of a profile file. Each profile
 * value is taken only when it passes its check, so a missing or bad entry keeps the earlier value.
 */
#include "base/regionalsettings.h"

#include "base/codepage.h"
#include "base/profilefile.h"

#include <QLocale>

#include <algorithm>

namespace {

const QString LocaleSection = QStringLiteral("Locale");

// Qt's date and time formats use the Windows letters, except 'ap'/'AP' for the
// am/pm designator and 't' for the time zone, which a regional format lacks.
QString windowsFormat(const QString& qtFormat)
{
    // Quoted text is copied unchanged, and a or A (with a following p or P) becomes tt. A t is
    // dropped along with the blanks before it, so "h:mm:ss AP t" gives "h:mm:ss tt".
    QString result;
    QChar quote;
    for (qsizetype i = 0; i < qtFormat.size(); ++i) {
        const QChar c = qtFormat.at(i);
        if (c == QLatin1Char('\'')) {
            result.append(c);
            // A quote toggles the quoted state. A doubled quote '' closes and reopens it, and both
            // characters are kept.
            quote = quote.isNull() ? c : QChar();
            continue;
        }
        if (!quote.isNull()) {
            result.append(c);
            continue;
        }
        if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            if (i + 1 < qtFormat.size() && (qtFormat.at(i + 1) == QLatin1Char('p') || qtFormat.at(i + 1) == QLatin1Char('P')))
                ++i;
            result.append(QStringLiteral("tt"));
            continue;
        }
        if (c == QLatin1Char('t')) {
            while (result.endsWith(QLatin1Char(' ')))
                result.chop(1);
            continue;
        }
        result.append(c);
    }
    return result.trimmed();
}

QChar firstSeparator(const QString& format, QChar fallback)
{
    // Returns the first character that is neither a letter, a quote nor a blank, so "dd.MM.yyyy"
    // gives '.'. A format of letters only keeps the fallback.
    for (QChar c : format) {
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    }
    return fallback;
}

} // namespace

RegionalSettings RegionalSettings::russian()
{
    return RegionalSettings();
}

RegionalSettings RegionalSettings::systemDefaults()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return russian();

    RegionalSettings result;
    // The decimal point is a string here; only its first character is kept.
    if (!system.decimalPoint().isEmpty())
        result.decimalSeparator = system.decimalPoint().at(0);
    result.thousandSeparator = system.groupSeparator();
    result.shortDateFormat = windowsFormat(system.dateFormat(QLocale::ShortFormat));
    result.longTimeFormat = windowsFormat(system.timeFormat(QLocale::LongFormat));
    result.dateSeparator = firstSeparator(result.shortDateFormat, result.dateSeparator);
    result.timeSeparator = firstSeparator(result.longTimeFormat, result.timeSeparator);

    const QString symbol = system.currencySymbol(QLocale::CurrencySymbol);
    if (!symbol.isEmpty()) {
        result.currencyString = symbol;
        // The sample places the symbol relative to the digit. "$1" has symbolAt 0 right before
        // digitAt 1, giving format 1. "1 руб." has the symbol two places after the digit, giving
        // 2. If either is not found, the format keeps its default.
        const QString sample = system.toCurrencyString(1.0, symbol, 0);
        const qsizetype symbolAt = sample.indexOf(symbol);
        const qsizetype digitAt = sample.indexOf(QLatin1Char('1'));
        if (symbolAt >= 0 && digitAt >= 0) {
            if (symbolAt < digitAt)
                result.currencyFormat = symbolAt + symbol.size() < digitAt ? 3 : 1;
            else
                result.currencyFormat = digitAt + 1 < symbolAt ? 2 : 0;
        }
    }
    return result;
}

RegionalSettings RegionalSettings::fromProfile(const ProfileFile& profile)
{
    RegionalSettings result = systemDefaults();

    // The code page comes first: the other values are read in it.
    const QString codePage = profile.readString(LocaleSection, QStringLiteral("CodePage")).trimmed();
    if (!codePage.isEmpty() && CodePage(codePage.toLatin1()).isValid())
        result.codePage = codePage.toLatin1();
    // Read again only when the file names another code page than it was read in.
    const ProfileFile file = result.codePage == profile.codePage() ? profile : ProfileFile(profile.path(), result.codePage);

    // An empty separator or a control character would garble every number and date.
    auto readChar = [&file](const char* key, QChar* target) {
        const QString value = file.readString(LocaleSection, QLatin1String(key));
        // Only the first character of the value is used, so "ab" sets 'a'.
        if (!value.isEmpty() && !value.at(0).isNull() && value.at(0).category() != QChar::Other_Control)
            *target = value.at(0);
    };
    auto readText = [&file](const char* key, QString* target, bool emptyAllowed) {
        // hasKey is needed because readString also returns empty for a missing key. For
        // ThousandSeparator and CurrencyString, an empty value is accepted and must not be
        // confused with absence.
        if (!file.hasKey(LocaleSection, QLatin1String(key)))
            return;
        const QString value = file.readString(LocaleSection, QLatin1String(key));
        const bool control = std::any_of(value.begin(), value.end(),
                                         [](QChar c) { return c.isNull() || c.category() == QChar::Other_Control; });
        if (!control && (!value.isEmpty() || emptyAllowed))
            *target = value;
    };

    readChar("DecimalSeparator", &result.decimalSeparator);
    readText("ThousandSeparator", &result.thousandSeparator, true);
    readChar("DateSeparator", &result.dateSeparator);
    readChar("TimeSeparator", &result.timeSeparator);
    readText("ShortDateFormat", &result.shortDateFormat, false);
    readText("LongTimeFormat", &result.longTimeFormat, false);
    readText("CurrencyString", &result.currencyString, true);

    // The default -1 lies outside 0..3, so a missing or unparsable value keeps the earlier format.
    const int currencyFormat = file.readInteger(LocaleSection, QStringLiteral("CurrencyFormat"), -1);
    if (currencyFormat >= 0 && currencyFormat <= 3)
        result.currencyFormat = currencyFormat;
    const int currencyDecimals = file.readInteger(LocaleSection, QStringLiteral("CurrencyDecimals"), -1);
    // Only 0..18 decimals are taken; anything else keeps the earlier value.
    if (currencyDecimals >= 0 && currencyDecimals <= 18)
        result.currencyDecimals = currencyDecimals;
    return result;
}
