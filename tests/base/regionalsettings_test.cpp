/*
 * Checks RegionalSettings. russian holds fixed Russian conventions, and systemDefaults follows
 * QLocale, giving the Russian values under the C locale. fromProfile reads the Locale section of a
 * ProfileFile, where each key overrides one field and bad or missing values keep the defaults. The
 * profile tests write raw bytes into a temporary folder and compare fields of the result.
 */
#include "base/profilefile.h"
#include "base/regionalsettings.h"
#include "common/testsupport.h"
#include "qtprinters.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(RegionalSettings, RussianConventions)
{
    const RegionalSettings russian = RegionalSettings::russian();
    EXPECT_EQ(russian.decimalSeparator, QLatin1Char(','));
    EXPECT_EQ(russian.thousandSeparator, QString(QChar(0x00A0)));
    EXPECT_EQ(russian.dateSeparator, QLatin1Char('.'));
    EXPECT_EQ(russian.timeSeparator, QLatin1Char(':'));
    EXPECT_EQ(russian.shortDateFormat, QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(russian.longTimeFormat, QStringLiteral("H:mm:ss"));
    EXPECT_EQ(russian.currencyString, QStringLiteral("р."));
    EXPECT_EQ(russian.currencyFormat, 2);
    EXPECT_EQ(russian.currencyDecimals, 2);
    // CP1251 is the default code page, and files without a CodePage key are read in it.
    EXPECT_EQ(russian.codePage, QByteArray("CP1251"));

    const RegionalSettings system = RegionalSettings::systemDefaults();
    // Under the C locale systemDefaults matches the Russian values. Any other locale depends on
    // the machine, so only non-empty formats are required.
    if (QLocale::system().language() == QLocale::C) {
        EXPECT_EQ(system.shortDateFormat, russian.shortDateFormat);
        EXPECT_EQ(system.decimalSeparator, russian.decimalSeparator);
    } else {
        EXPECT_FALSE(system.shortDateFormat.isEmpty());
        EXPECT_FALSE(system.longTimeFormat.isEmpty());
    }
}

TEST(RegionalSettings, LocaleSectionOverridesEachValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orvekm.ini"));
    // The file is in the code page that it names.
    testsupport::writeFileBytes(path, "[DB]\r\nUser=sa\r\n"
                                      "[Locale]\r\n"
                                      "CodePage=KOI8-R\r\n"
                                      "DecimalSeparator=.\r\n"
                                      "ThousandSeparator=\" \"\r\n"
                                      "DateSeparator=/\r\n"
                                      "TimeSeparator=-\r\n"
                                      "ShortDateFormat=M/d/yyyy\r\n"
                                      "LongTimeFormat=h:mm:ss tt\r\n"
                                      "CurrencyString=\xD2\xD5\xC2\r\n"
                                      "CurrencyFormat=3\r\n"
                                      "CurrencyDecimals=0\r\n");
    // The CodePage key is honored, so CurrencyString is decoded with KOI8-R.
    const RegionalSettings regional = RegionalSettings::fromProfile(ProfileFile(path));
    EXPECT_EQ(regional.codePage, QByteArray("KOI8-R"));
    EXPECT_EQ(regional.decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(regional.thousandSeparator, QStringLiteral(" "));
    EXPECT_EQ(regional.dateSeparator, QLatin1Char('/'));
    EXPECT_EQ(regional.timeSeparator, QLatin1Char('-'));
    EXPECT_EQ(regional.shortDateFormat, QStringLiteral("M/d/yyyy"));
    EXPECT_EQ(regional.longTimeFormat, QStringLiteral("h:mm:ss tt"));
    EXPECT_EQ(regional.currencyString, QStringLiteral("руб"));
    EXPECT_EQ(regional.currencyFormat, 3);
    EXPECT_EQ(regional.currencyDecimals, 0);
}

TEST(RegionalSettings, BadOrMissingValuesKeepTheDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orvekm.ini"));
    const RegionalSettings defaults = RegionalSettings::systemDefaults();

    // A file that does not exist gives the system defaults and CP1251.
    const RegionalSettings missing = RegionalSettings::fromProfile(ProfileFile(path));
    EXPECT_EQ(missing.shortDateFormat, defaults.shortDateFormat);
    EXPECT_EQ(missing.codePage, QByteArray("CP1251"));

    // An unknown code page keeps CP1251. An empty decimal separator falls back. CurrencyFormat 7
    // lies outside the formats 0 to 3 used elsewhere and falls back, and non-numeric decimals keep
    // the default.
    testsupport::writeFileBytes(path, "[Locale]\r\nCodePage=NO-SUCH-CODEPAGE\r\nDecimalSeparator=\r\n"
                                      "ThousandSeparator=\r\nShortDateFormat=\r\n"
                                      "CurrencyFormat=7\r\nCurrencyDecimals=abc\r\n");
    const RegionalSettings bad = RegionalSettings::fromProfile(ProfileFile(path));
    EXPECT_EQ(bad.codePage, QByteArray("CP1251"));
    EXPECT_EQ(bad.decimalSeparator, defaults.decimalSeparator);
    EXPECT_EQ(bad.thousandSeparator, QString());   // an empty separator means no grouping
    EXPECT_EQ(bad.shortDateFormat, defaults.shortDateFormat);
    EXPECT_EQ(bad.currencyFormat, defaults.currencyFormat);
    EXPECT_EQ(bad.currencyDecimals, defaults.currencyDecimals);
}

} // namespace
