/*
 * Checks ProfileFile, which reads and writes INI-style settings files. The tests cover
 * case-insensitive sections and keys, trimming and quote stripping, comments, integer and boolean
 * parsing, a 2047-character value limit, code pages and a UTF-8 byte-order mark, writes that keep
 * the rest of the file byte for byte, error text, and owner-only permissions. Each test writes raw
 * bytes into a fresh temporary folder with writeFileBytes and opens a ProfileFile on the path. It
 * then compares the values read, or the file's bytes after a write.
 */
#include "base/profilefile.h"
#include "common/testsupport.h"
#include "qtprinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

// The sample mixes CRLF and LF line ends, a comment, keys that differ only in case, and two
// sections whose names differ only in case. Its last line has no line end. The bytes of Name are
// in the default code page.
const QByteArray SampleFile = QByteArray(
    "; settings of the workstation\r\n"
    "[DB]\r\n"
    "Provider = \"Data Source=srv;Initial Catalog=psi\"  \r\n"
    "User=  bob  \r\n"
    "Quoted='single'\r\n"
    "Inner=\"a\"b\"\r\n"
    "Unpaired=\"open\r\n"
    "Padded=\" x \"\r\n"
    "Empty=\r\n"
    "Port=0x10\r\n"
    "Upper=0XfF\r\n"
    "Negative=-5\r\n"
    "Word=abc\r\n"
    "Prefix=12abc\r\n"
    "Huge=99999999999\r\n"
    "AllBits=0xFFFFFFFF\r\n"
    "Nobase=1\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Name=\xCF\xF1\xE8\r\n"
    "\r\n"
    "[server]\n"
    "PipeName=first\n"
    "[Server]\r\n"
    "PipeName=second\r\n"
    "; PipeDir=/commented\r\n"
    "NoEnd=last");

// Each test gets its own temporary folder, and SetUp stops the test if the folder cannot be made.
class ProfileFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("orvekm.ini"));
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(ProfileFileTest, ReadsStringsByTheProfileRules)
{
    writeFileBytes(m_path, SampleFile);
    const ProfileFile file(m_path);
    // Surrounding spaces are trimmed, then one outer pair of matching quotes is removed. That is
    // why Inner keeps its middle quote, Unpaired keeps its lone quote, and Padded keeps the spaces
    // inside its quotes. An empty value reads as empty, not as the default. For duplicate keys or
    // sections the first wins, so NoEnd in the second Server section is never found.
    const struct
    {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"DB", "Provider", QStringLiteral("Data Source=srv;Initial Catalog=psi")},
        {"db", "PROVIDER", QStringLiteral("Data Source=srv;Initial Catalog=psi")},
        {"DB", "User", QStringLiteral("bob")},
        {"DB", "Quoted", QStringLiteral("single")},
        {"DB", "Inner", QStringLiteral("a\"b")},
        {"DB", "Unpaired", QStringLiteral("\"open")},
        {"DB", "Padded", QStringLiteral(" x ")},
        {"DB", "Empty", QString()},
        {"DB", "Dup", QStringLiteral("first")},
        {"DB", "Name", QStringLiteral("Пси")},
        {"Server", "PipeName", QStringLiteral("first")},   // the first section of that name
        {"SERVER", "NoEnd", QStringLiteral("default")},    // not in the first [server]
        {"Server", "PipeDir", QStringLiteral("default")},  // commented out
        {"DB", "Missing", QStringLiteral("default")},
        {"Missing", "User", QStringLiteral("default")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file.readString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("default")), c.expected)
            << c.section << "/" << c.key;
    }
    // hasKey is true for a key whose value is empty, and it ignores case.
    EXPECT_TRUE(file.hasKey(QStringLiteral("db"), QStringLiteral("empty")));
    EXPECT_FALSE(file.hasKey(QStringLiteral("DB"), QStringLiteral("Missing")));

    // A file that does not exist reads as empty: every read returns its default and hasKey is
    // false.
    const ProfileFile missing(m_dir.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(missing.readString(QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("sa")), QStringLiteral("sa"));
    EXPECT_EQ(missing.readInteger(QStringLiteral("Server"), QStringLiteral("Port"), 8800), 8800);
    EXPECT_FALSE(missing.hasKey(QStringLiteral("DB"), QStringLiteral("User")));
}

TEST_F(ProfileFileTest, ReadsIntegersAndBooleans)
{
    writeFileBytes(m_path, SampleFile);
    const ProfileFile file(m_path);
    // "0x" or "0X" means hexadecimal, and a leading minus is allowed. Words, trailing letters,
    // values past the int range, and empty values all give the default. 0xFFFFFFFF is taken as 32
    // bits and reads as -1.
    const struct
    {
        const char* key;
        int expected;
    } cases[] = {
        {"Port", 16},     {"Upper", 255},    {"Negative", -5}, {"Word", 7},    {"Prefix", 7},
        {"Huge", 7},      {"AllBits", -1},   {"Empty", 7},     {"Missing", 7}, {"Nobase", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file.readInteger(QStringLiteral("DB"), QLatin1String(c.key), 7), c.expected) << c.key;

    // readBool treats any nonzero integer as true, -5 included. An unparsable value returns
    // whichever default is given.
    EXPECT_TRUE(file.readBool(QStringLiteral("DB"), QStringLiteral("Nobase"), false));
    EXPECT_TRUE(file.readBool(QStringLiteral("DB"), QStringLiteral("Negative"), false));
    EXPECT_FALSE(file.readBool(QStringLiteral("DB"), QStringLiteral("Word"), false));
    EXPECT_TRUE(file.readBool(QStringLiteral("DB"), QStringLiteral("Word"), true));
}

TEST_F(ProfileFileTest, CutsValuesAt2047Characters)
{
    const QByteArray longValue(3000, 'x');
    // A 3000-character plain value, the same value in quotes, and one of exactly 2047 characters.
    // All three read back as 2047 characters, and the quoted one has no quote left.
    writeFileBytes(m_path, "[DB]\r\nLong=" + longValue + "\r\nQuoted=\"" + longValue + "\"\r\nExact=" + longValue.left(2047) + "\r\n");
    const ProfileFile file(m_path);
    EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("Long")), QString(2047, QLatin1Char('x')));
    EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("Quoted")), QString(2047, QLatin1Char('x')));
    EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("Exact")), QString(2047, QLatin1Char('x')));
}

TEST_F(ProfileFileTest, WritingOneKeyKeepsEveryOtherLine)
{
    // Holds a comment, a byte that is not valid UTF-8, a blank line and an LF-only section. Every
    // byte that the write does not touch must come back unchanged.
    const QByteArray before("; top comment\r\n"
                            "[DB]\r\n"
                            "provider=old\r\n"
                            "; keep me\r\n"
                            "Strange=\x98 byte\r\n"
                            "\r\n"
                            "[Server]\n"
                            "PipeName=relay\n");
    // An existing key is replaced in place and takes the spelling of the key written, so provider
    // becomes Provider. A new key goes after the section's last non-blank line, before the blank
    // line. Lines added to the LF-only section still end in CRLF, and a new section goes at the
    // end of the file.
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    } cases[] = {
        {"db", "Provider", "new",
         "; top comment\r\n[DB]\r\nProvider=new\r\n; keep me\r\nStrange=\x98 byte\r\n\r\n[Server]\nPipeName=relay\n"},
        {"DB", "User", "sa",
         "; top comment\r\n[DB]\r\nprovider=old\r\n; keep me\r\nStrange=\x98 byte\r\nUser=sa\r\n\r\n[Server]\nPipeName=relay\n"},
        {"Server", "Port", "8800",
         "; top comment\r\n[DB]\r\nprovider=old\r\n; keep me\r\nStrange=\x98 byte\r\n\r\n[Server]\nPipeName=relay\nPort=8800\r\n"},
        {"Locale", "DecimalSeparator", ",",
         "; top comment\r\n[DB]\r\nprovider=old\r\n; keep me\r\nStrange=\x98 byte\r\n\r\n[Server]\nPipeName=relay\n"
         "[Locale]\r\nDecimalSeparator=,\r\n"},
    };
    // Each case starts again from the same bytes, so the cases do not affect one another.
    for (const auto& c : cases) {
        writeFileBytes(m_path, before);
        ProfileFile file(m_path);
        QString error;
        EXPECT_TRUE(file.writeString(QLatin1String(c.section), QLatin1String(c.key), QLatin1String(c.value), &error));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(readFileBytes(m_path), c.after) << c.section << "/" << c.key;
    }
}

TEST_F(ProfileFileTest, CreatesAMissingFileInTheCodePageWithCrLf)
{
    ProfileFile file(m_path);
    EXPECT_TRUE(file.writeString(QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("Оператор")));
    EXPECT_TRUE(file.writeInteger(QStringLiteral("DB"), QStringLiteral("WinAuth"), 1));
    EXPECT_TRUE(file.writeString(QStringLiteral("Server"), QStringLiteral("PipeName"), QStringLiteral("relay")));
    // Both sections are created in order, every line ends in CRLF, and the Cyrillic value is
    // encoded in the default code page.
    EXPECT_EQ(readFileBytes(m_path),
              QByteArray("[DB]\r\nUser=\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0\r\nWinAuth=1\r\n[Server]\r\nPipeName=relay\r\n"));

    // A file that ends without a line end gets one before the new line.
    writeFileBytes(m_path, "[DB]\r\nUser=sa");
    // The earlier writes went through the same object. This write still works on the bytes now in
    // the file, not on the content it saw before.
    EXPECT_TRUE(file.writeString(QStringLiteral("DB"), QStringLiteral("WinAuth"), QStringLiteral("0")));
    EXPECT_EQ(readFileBytes(m_path), QByteArray("[DB]\r\nUser=sa\r\nWinAuth=0\r\n"));

    const QString koiPath = m_dir.filePath(QStringLiteral("koi.ini"));
    // The second argument names the code page, which is used both for writing and for reading
    // back.
    ProfileFile koi(koiPath, QByteArrayLiteral("KOI8-R"));
    EXPECT_TRUE(koi.writeString(QStringLiteral("Locale"), QStringLiteral("CurrencyString"), QStringLiteral("руб")));
    EXPECT_EQ(readFileBytes(koiPath), QByteArray("[Locale]\r\nCurrencyString=\xD2\xD5\xC2\r\n"));
    EXPECT_EQ(koi.readString(QStringLiteral("Locale"), QStringLiteral("CurrencyString")), QStringLiteral("руб"));
}

// As Windows Notepad saves it: UTF-8 with a byte-order mark before the first section.
TEST_F(ProfileFileTest, ByteOrderMarkMeansUtf8AndLosesNoSection)
{
    // The mark is right before the first section header, and that section must still be found. A
    // value that contains '=' keeps everything after the first '='.
    writeFileBytes(m_path, QByteArray("\xEF\xBB\xBF[DB]\r\nProvider=Host=srv\r\nUser=\xD0\x9E\xD0\xBF\r\n"
                                      "[Server]\r\nPipeName=relay\r\n"));
    ProfileFile file(m_path);
    EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("Provider")), QStringLiteral("Host=srv"));
    EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("User")), QStringLiteral("Оп"));
    EXPECT_EQ(file.readString(QStringLiteral("Server"), QStringLiteral("PipeName")), QStringLiteral("relay"));

    // Written back in UTF-8, mark kept, the code page notwithstanding.
    EXPECT_TRUE(file.writeString(QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("Оператор")));
    EXPECT_EQ(readFileBytes(m_path),
              QByteArray("\xEF\xBB\xBF[DB]\r\nProvider=Host=srv\r\nUser=\xD0\x9E\xD0\xBF\xD0\xB5\xD1\x80\xD0\xB0"
                         "\xD1\x82\xD0\xBE\xD1\x80\r\n[Server]\r\nPipeName=relay\r\n"));
    EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("User")), QStringLiteral("Оператор"));
}

TEST_F(ProfileFileTest, WrittenValuesReadBackUnchanged)
{
    ProfileFile file(m_path);
    // These values hit trimming, quoting, '=', emptiness and Cyrillic. writeString must store each
    // one so that readString gives back exactly the same text; an empty value, for example, must
    // not read as the default.
    const QString values[] = {QStringLiteral(" padded "), QStringLiteral("\"quoted\""), QStringLiteral("'single'"),
                              QStringLiteral("a=b;c=d"), QString(), QStringLiteral("Провайдер")};
    for (const QString& value : values) {
        EXPECT_TRUE(file.writeString(QStringLiteral("DB"), QStringLiteral("Value"), value));
        EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("Value"), QStringLiteral("default")), value);
    }
    // A line break cannot start a line of its own.
    EXPECT_TRUE(file.writeString(QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("x\r\nPassword=p\n[Evil]")));
    // Each CR and each LF becomes a space, so "\r\n" turns into two spaces, and no new key or
    // section appears.
    EXPECT_FALSE(file.hasKey(QStringLiteral("DB"), QStringLiteral("Password")));
    EXPECT_EQ(file.readString(QStringLiteral("DB"), QStringLiteral("User")), QStringLiteral("x  Password=p [Evil]"));
}

TEST_F(ProfileFileTest, WriteFailuresNameThePath)
{
    // The parent folder does not exist, so the write fails and the error names the full path.
    const QString badPath = m_dir.filePath(QStringLiteral("no-such-folder/orvekm.ini"));
    ProfileFile file(badPath);
    QString error;
    EXPECT_FALSE(file.writeString(QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("sa"), &error));
    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + badPath);

    // A folder in place of the file.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.ini")));
    ProfileFile folder(m_dir.filePath(QStringLiteral("folder.ini")));
    error.clear();
    EXPECT_FALSE(folder.writeInteger(QStringLiteral("DB"), QStringLiteral("WinAuth"), 1, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + m_dir.filePath(QStringLiteral("folder.ini")));

    ProfileFile good(m_path);
    // A key that contains '=' and a section name that contains ']' are refused. Since nothing was
    // written, the file was never created.
    EXPECT_FALSE(good.writeString(QStringLiteral("DB"), QStringLiteral("Bad=Key"), QStringLiteral("v"), &error));
    EXPECT_FALSE(good.writeString(QStringLiteral("Bad]"), QStringLiteral("Key"), QStringLiteral("v"), &error));
    EXPECT_FALSE(QFile::exists(m_path));
}

TEST_F(ProfileFileTest, OwnerOnlyFilesAreMode0600)
{
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // All nine permission bits are compared, so Qt's user-specific flags do not affect the result.
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;

    ProfileFile created(m_path);
    // setOwnerOnly has to be called before the write. A new file gets owner read and write only.
    // An existing file that group and others could read loses those bits when it is rewritten, and
    // its content is still updated.
    created.setOwnerOnly(true);
    EXPECT_TRUE(created.writeString(QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("sa")));
    EXPECT_EQ(QFile::permissions(m_path) & mask, ownerOnly);

    const QString shared = m_dir.filePath(QStringLiteral("shared.ini"));
    writeFileBytes(shared, "[DB]\r\nUser=sa\r\n");
    ASSERT_TRUE(QFile::setPermissions(shared, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ProfileFile existing(shared);
    existing.setOwnerOnly(true);
    EXPECT_TRUE(existing.writeString(QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("op")));
    EXPECT_EQ(QFile::permissions(shared) & mask, ownerOnly);
    EXPECT_EQ(readFileBytes(shared), QByteArray("[DB]\r\nUser=op\r\n"));
}

} // namespace
