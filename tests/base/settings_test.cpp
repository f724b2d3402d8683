/*
 * Checks how ReadSettings fills the process-wide Settings and Regional from orvekm.ini in the
 * program folder, and how SaveSettings writes back into that file. Each case points ProgramFolder
 * at its own temporary directory, writes the file's bytes, then reads and compares fields.
 * Defaults, key parsing, case-insensitive names, clamped values, paths resolved beside the program
 * and traffic recording tied to the provider are covered. Saving is checked to rewrite only
 * connection keys, keep the rest of the file, strip passwords from the provider, and leave the
 * file readable by its owner alone.
 */
#include "base/settings.h"
#include "base/programfolder.h"
#include "common/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

// Each case gets its own program folder; the process-wide values are put back after it.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp ends the case before its body runs, so no case writes outside a
        // temporary folder.
        ASSERT_TRUE(m_dir.isValid());
        m_savedFolder = ProgramFolder::path();
        // The copies are taken before any case changes the globals, so TearDown can put them back
        // and cases do not depend on their order.
        m_savedSettings = Settings;
        m_savedRegional = Regional;
        ProgramFolder::set(m_dir.path());
        // The path comes from the folder set just above; taking it before the set would point at
        // the real program folder.
        m_path = ProgramFolder::filePath(QStringLiteral("orvekm.ini"));
    }
    void TearDown() override
    {
        ProgramFolder::set(m_savedFolder);
        Settings = m_savedSettings;
        Regional = m_savedRegional;
    }

    // Writes the whole file over any earlier contents before reading, so each call sees only the
    // given bytes.
    void readFrom(const QByteArray& bytes)
    {
        writeFileBytes(m_path, bytes);
        ReadSettings();
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_savedFolder;
    TSettings m_savedSettings;
    RegionalSettings m_savedRegional;
};

TEST_F(SettingsTest, NoFileGivesTheDefaults)
{
    // Non-default values are set first, so the checks show that a missing file resets every field
    // rather than leaving what was there.
    Settings.NoBase = true;
    Settings.Port = 1;
    Settings.PipeName = QStringLiteral("stale");
    ReadSettings();
    EXPECT_FALSE(Settings.NoBase);
    EXPECT_EQ(Settings.User, QStringLiteral("sa"));
    EXPECT_EQ(Settings.Password, QString());
    EXPECT_EQ(Settings.Provider, QString());
    EXPECT_EQ(Settings.WinAuth, 0);
    EXPECT_EQ(Settings.Port, 8800);
    EXPECT_EQ(Settings.PipeName, QString());
    EXPECT_EQ(Settings.ServerName, QString());
    EXPECT_EQ(Settings.PipeDir, QString());
    EXPECT_EQ(Settings.PeerUser, QString());
    EXPECT_EQ(Settings.KeyFile, QString());
    EXPECT_TRUE(Settings.RecordTraffic);   // the embedded database
    EXPECT_FALSE(Settings.RecordTrafficSet);
    EXPECT_EQ(Settings.KeepTrafficDays, 0);   // keep all traffic
    EXPECT_EQ(Settings.SslMode, QString());   // the client library's default
    EXPECT_EQ(Settings.SslRootCert, QString());
    EXPECT_EQ(Settings.SpoolLimitMB, 1024);
    // Reading alone never creates the file.
    EXPECT_FALSE(QFile::exists(m_path));
}

TEST_F(SettingsTest, KeysOfTheFile)
{
    // Section and key names match in any case ([db], WINAUTH), quotes around User are dropped, and
    // the provider value keeps every '=' after the first.
    readFrom("[db]\r\nprovider=Provider=SQLOLEDB.1;Data Source=srv\r\nWINAUTH=1\r\nUser=\"operator\"\r\n"
             "Password=secret\r\nNobase=1\r\nKeepTrafficDays=30\r\n"
             "[Server]\r\nPort=0x10\r\nPipeName=relay\r\nServerName= host \r\nPipeDir=/run/orvek\r\nPeerUser=relay\r\n"
             "KeyFile=site.key\r\n[Locale]\r\nDecimalSeparator=.\r\n");
    EXPECT_EQ(Settings.Provider, QStringLiteral("Provider=SQLOLEDB.1;Data Source=srv"));
    EXPECT_EQ(Settings.WinAuth, 1);
    EXPECT_EQ(Settings.User, QStringLiteral("operator"));
    EXPECT_EQ(Settings.Password, QStringLiteral("secret"));
    EXPECT_TRUE(Settings.NoBase);
    // Numbers are read with a base prefix, so 0x10 gives 16.
    EXPECT_EQ(Settings.Port, 16);
    EXPECT_EQ(Settings.PipeName, QStringLiteral("relay"));
    // Spaces around a value are trimmed.
    EXPECT_EQ(Settings.ServerName, QStringLiteral("host"));
    EXPECT_EQ(Settings.PipeDir, QStringLiteral("/run/orvek"));
    EXPECT_EQ(Settings.PeerUser, QStringLiteral("relay"));
    EXPECT_EQ(Settings.KeyFile, QStringLiteral("site.key"));
    EXPECT_FALSE(Settings.RecordTraffic);   // a server database: its relay server records traffic
    EXPECT_EQ(Settings.KeepTrafficDays, 30);
    EXPECT_EQ(Regional.decimalSeparator, QLatin1Char('.'));
}

TEST_F(SettingsTest, ServerTlsAndSpoolLimit)
{
    readFrom("[DB]\r\nSslMode= verify-full \r\nSslRootCert=certs/site-ca.crt\r\nSpoolLimitMB=64\r\n");
    EXPECT_EQ(Settings.SslMode, QStringLiteral("verify-full"));
    EXPECT_EQ(Settings.SslRootCert, m_dir.filePath(QStringLiteral("certs/site-ca.crt")));   // beside the program
    EXPECT_EQ(Settings.SpoolLimitMB, 64);
    // The second read replaces the first; an absolute root certificate path is kept as written,
    // and a zero spool limit is raised to 1.
    readFrom("[DB]\r\nSslRootCert=/etc/orvek/site-ca.crt\r\nSpoolLimitMB=0\r\n");
    EXPECT_EQ(Settings.SslRootCert, QStringLiteral("/etc/orvek/site-ca.crt"));
    EXPECT_EQ(Settings.SpoolLimitMB, 1);
}

TEST_F(SettingsTest, EdgeValues)
{
    // Each row is one file and the three fields it should give; the other fields keep their
    // defaults.
    const struct
    {
        const char* lines;
        bool noBase;
        int winAuth;
        int port;
    } cases[] = {
        {"[DB]\r\nNobase=0\r\n", false, 0, 8800},
        {"[DB]\r\nNobase=yes\r\n", false, 0, 8800},
        {"[DB]\r\nNobase=0x1\r\n", true, 0, 8800},
        {"[DB]\r\nWinAuth=2\r\n", false, 2, 8800},
        {"[DB]\r\nWinAuth=yes\r\n", false, 0, 8800},
        {"[Server]\r\nPort=abc\r\n", false, 0, 8800},
        {"[Server]\r\nPort= 9000 \r\n", false, 0, 9000},
    };
    // Each pass rewrites the file and rereads it, so a value from the previous row cannot carry
    // over into the next.
    for (const auto& c : cases) {
        readFrom(c.lines);
        EXPECT_EQ(Settings.NoBase, c.noBase) << c.lines;
        EXPECT_EQ(Settings.WinAuth, c.winAuth) << c.lines;
        EXPECT_EQ(Settings.Port, c.port) << c.lines;
    }
}

TEST_F(SettingsTest, TrafficRecordingFollowsTheDatabaseUnlessSet)
{
    // Without a RecordTraffic key, recording is on for an empty provider, for a SQLite provider in
    // any case and spacing, and for a string with no Provider item, and off for other providers; a
    // RecordTraffic key decides alone and marks it set, even when its value is not a number.
    const struct
    {
        const char* lines;
        bool record;
        bool set;
    } cases[] = {
        {"[DB]\r\nProvider=\r\n", true, false},
        {"[DB]\r\nProvider=\"Provider=SQLite;Data Source=orvek.db\"\r\n", true, false},
        {"[DB]\r\nProvider=provider = sqlite\r\n", true, false},
        {"[DB]\r\nProvider=Data Source=site.db\r\n", true, false},
        {"[DB]\r\nProvider=Provider=PostgreSQL;Host=db\r\n", false, false},
        {"[DB]\r\nProvider=Provider=SQLite\r\nRecordTraffic=0\r\n", false, true},
        {"[DB]\r\nProvider=Provider=SQLOLEDB\r\nRecordTraffic=1\r\n", true, true},
        {"[DB]\r\nRecordTraffic=abc\r\n", true, true},
    };
    for (const auto& c : cases) {
        readFrom(c.lines);
        EXPECT_EQ(Settings.RecordTraffic, c.record) << c.lines;
        EXPECT_EQ(Settings.RecordTrafficSet, c.set) << c.lines;
    }
}

TEST_F(SettingsTest, SilentSecondsOfTheBench)
{
    // No file gives 120 seconds, a negative value is raised to 0, a non-numeric value keeps 120,
    // and the section and key match in any case.
    const struct
    {
        const char* lines;
        int seconds;
    } cases[] = {
        {"", 120},
        {"[Bench]\r\nSilentSeconds=30\r\n", 30},
        {"[bench]\r\nsilentseconds=0\r\n", 0},
        {"[Bench]\r\nSilentSeconds=-5\r\n", 0},
        {"[Bench]\r\nSilentSeconds=abc\r\n", 120},
    };
    for (const auto& c : cases) {
        readFrom(c.lines);
        EXPECT_EQ(Settings.SilentSeconds, c.seconds) << c.lines;
    }
}

TEST_F(SettingsTest, SaveWritesTheConnectionOnlyAndOwnerOnly)
{
    // The file has a comment line, a blank line and a second section, to show that saving keeps
    // everything it does not write.
    writeFileBytes(m_path, "; workstation\r\n"
                           "[DB]\r\n"
                           "Provider=old\r\n"
                           "Password=kept\r\n"
                           "Nobase=1\r\n"
                           "\r\n"
                           "[Server]\r\n"
                           "PipeName=relay\r\n");
    ReadSettings();
    // The provider carries Password and PWD items, which the save leaves out.
    Settings.Provider = QStringLiteral("Provider=SQLOLEDB.1;Password=typed;Data Source=srv;PWD=typed2");
    Settings.WinAuth = 2;
    Settings.User = QStringLiteral("Оператор");
    Settings.Password = QStringLiteral("typed");
    Settings.NoBase = false;
    Settings.PipeName = QStringLiteral("changed");
    QString error;
    ASSERT_TRUE(SaveSettings(&error)) << error.toStdString();
    // WinAuth and User are added at the end of the [DB] section, before its blank line; WinAuth 2
    // is written as 0, the Password and Nobase lines stay as in the file, and PipeName is not
    // written.
    EXPECT_EQ(readFileBytes(m_path), QByteArray("; workstation\r\n"
                                                "[DB]\r\n"
                                                "Provider=Provider=SQLOLEDB.1;Data Source=srv\r\n"
                                                "Password=kept\r\n"
                                                "Nobase=1\r\n"
                                                "WinAuth=0\r\n"
                                                "User=\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0\r\n"
                                                "\r\n"
                                                "[Server]\r\n"
                                                "PipeName=relay\r\n"));
    // Every group and other permission bit must be clear, whatever the process umask.
    const auto mask = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(m_path) & mask, QFileDevice::Permissions());

    // Rereading shows Password and NoBase come from the kept file lines, not from the values set
    // in memory before saving.
    ReadSettings();
    EXPECT_EQ(Settings.WinAuth, 0);
    EXPECT_EQ(Settings.User, QStringLiteral("Оператор"));
    EXPECT_EQ(Settings.Password, QStringLiteral("kept"));
    EXPECT_TRUE(Settings.NoBase);
}

TEST_F(SettingsTest, SaveCreatesTheFileAndReportsFailures)
{
    Settings.Provider = QString();
    Settings.WinAuth = 1;
    Settings.User = QStringLiteral("sa");
    QString error;
    ASSERT_TRUE(SaveSettings(&error));
    // With no file, saving creates one holding only the [DB] section and its three connection
    // keys, an empty provider written as an empty value.
    EXPECT_EQ(readFileBytes(m_path), QByteArray("[DB]\r\nProvider=\r\nWinAuth=1\r\nUser=sa\r\n"));

    // A program folder that does not exist makes the save fail, and the error names the full path
    // of the file.
    ProgramFolder::set(m_dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(SaveSettings(&error));
    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + m_dir.filePath(QStringLiteral("missing/orvekm.ini")));
}

} // namespace
