#pragma once

#include <QByteArray>
#include <QString>

class ProfileFile;

// Regional settings handed to every formatter (the Windows user's settings in
// the original platform). Formats use the Windows notation:
// d dd M MM yy yyyy for dates, H HH h hh m mm s ss tt for times.
struct RegionalSettings
{
    QChar decimalSeparator = QLatin1Char(',');
    QString thousandSeparator = QString(QChar(0x00A0));
    QChar dateSeparator = QLatin1Char('.');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString longTimeFormat = QStringLiteral("H:mm:ss");
    QString currencyString = QStringLiteral("р.");
    int currencyFormat = 2;   // 0 "1р.", 1 "р.1", 2 "1 р.", 3 "р. 1"
    int currencyDecimals = 2;
    QByteArray codePage = QByteArrayLiteral("CP1251");

    // Russian conventions, used when the system locale is C/POSIX.
    static RegionalSettings russian();
    // From the system locale, or russian() under the C/POSIX locale.
    static RegionalSettings systemDefaults();
    // systemDefaults() with every key of section [Locale] of the profile applied.
    static RegionalSettings fromProfile(const ProfileFile& profile);
};
