/*
 * Checks when ProfileFile reads its file from disk, and how RegionalSettings::fromProfile treats
 * separators that could not work. The first test changes the file behind an open ProfileFile and
 * shows that reads keep the content already loaded until a write goes through the object. The
 * second writes empty and control-character separators into the Locale section. It then expects
 * each one to fall back to the values that a missing file gives.
 */
#include "base/profilefile.h"
#include "base/regionalsettings.h"

#include "common/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One reading of the file serves every key: what the file says later is not
// seen until a key is written through the object.
TEST(ProfileLoad, TheFileIsReadOncePerLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orvekm.ini"));
    testsupport::writeFileBytes(path, "[Server]\r\nPipeName=First\r\nPort=1\r\n");
    ProfileFile file(path);
    EXPECT_EQ(file.readString(QStringLiteral("Server"), QStringLiteral("PipeName")), QStringLiteral("First"));

    testsupport::writeFileBytes(path, "[Server]\r\nPipeName=Second\r\nPort=2\r\n");
    // The file now says Port=2, but the content loaded by the first read still answers 1.
    EXPECT_EQ(file.readInteger(QStringLiteral("Server"), QStringLiteral("Port"), 0), 1);
    EXPECT_TRUE(file.hasKey(QStringLiteral("Server"), QStringLiteral("PipeName")));

    // The write loads the current file, so the later reads see Second as well as the new key.
    ASSERT_TRUE(file.writeString(QStringLiteral("Server"), QStringLiteral("ServerName"), QStringLiteral("host")));
    EXPECT_EQ(file.readString(QStringLiteral("Server"), QStringLiteral("PipeName")), QStringLiteral("Second"));
    EXPECT_EQ(file.readString(QStringLiteral("Server"), QStringLiteral("ServerName")), QStringLiteral("host"));
}

// A separator that is empty or a control character would garble every number
// and date; it falls back to the default.
TEST(ProfileLoad, EmptyOrControlSeparatorsKeepTheDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orvekm.ini"));
    // Settings from a file that does not exist give the baseline for every comparison.
    const RegionalSettings defaults = RegionalSettings::fromProfile(ProfileFile(path));
    // An empty value, a NUL byte, and control characters at the start, at the end of the C0 range,
    // and DEL.
    const QByteArray values[] = {QByteArray(), QByteArray(1, '\0'), QByteArray("\x01"), QByteArray("\x1f"),
                                 QByteArray("\x7f")};
    for (const QByteArray& value : values) {
        testsupport::writeFileBytes(path, "[Locale]\r\nDecimalSeparator=" + value + "\r\nDateSeparator=" + value
                                              + "\r\nTimeSeparator=" + value + "\r\nThousandSeparator=" + value
                                              + "x\r\n");
        const RegionalSettings regional = RegionalSettings::fromProfile(ProfileFile(path));
        EXPECT_EQ(regional.decimalSeparator, defaults.decimalSeparator) << value.toHex().constData();
        EXPECT_EQ(regional.dateSeparator, defaults.dateSeparator) << value.toHex().constData();
        EXPECT_EQ(regional.timeSeparator, defaults.timeSeparator) << value.toHex().constData();
        if (!value.isEmpty()) {
            EXPECT_EQ(regional.thousandSeparator, defaults.thousandSeparator) << value.toHex().constData();
        }
    }
}

} // namespace
