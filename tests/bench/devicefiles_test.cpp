#include "bench/devicefiles.h"

#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "bench/benchsupport.h"
#include "common/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct DeviceFilesFixture : ::testing::Test
{
    QTemporaryDir root;
    QString folder;
    RegionalSettings regional = RegionalSettings::russian();
    QStringList errors;
    std::unique_ptr<DeviceFiles> files;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("program"));
        ASSERT_TRUE(QDir().mkpath(folder));
        files = std::make_unique<DeviceFiles>(folder, regional, [this](const QString& line) { errors << line; });
    }

    QByteArray line(const TMobile& m) const { return CodePage(regional.codePage).encode(m.FullPrint(regional)) + "\r\n"; }
};

TEST_F(DeviceFilesFixture, EachRecordAppendsItsFullFormInTheCodePage)
{
    const TMobile first = benchsupport::makeMobile(QStringLiteral("Прибор-7"), 0);
    const TMobile second = benchsupport::makeMobile(QStringLiteral("Прибор-7"), 1, false);
    EXPECT_TRUE(files->WriteDeviceFile(first));
    const QString path = folder + QStringLiteral("/Прибор-7.txt");
    EXPECT_EQ(testsupport::readFileBytes(path), line(first));
    EXPECT_TRUE(files->WriteDeviceFile(second));
    const QByteArray bytes = testsupport::readFileBytes(path);
    EXPECT_EQ(bytes, line(first) + line(second));
    // The identifier is in the line in CP1251, not UTF-8.
    EXPECT_TRUE(bytes.contains(QByteArray("\xcf\xf0\xe8\xe1\xee\xf0-7")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeviceFilesFixture, IdentifiersThatAreNotPlainFileNamesAreNeverWritten)
{
    const QString ids[] = {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("."),
                           QStringLiteral(".."), QStringLiteral(""), QStringLiteral("tab\there"),
                           QStringLiteral("bell\x07"), QStringLiteral("/etc/passwd")};
    for (const QString& id : ids) {
        errors.clear();
        EXPECT_FALSE(files->WriteDeviceFile(benchsupport::makeMobile(id, 0))) << id.toStdString();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], QStringLiteral("Ошибка записи в файл ") + folder + QLatin1Char('/') + id + QStringLiteral(".txt"));
    }
    // Nothing appeared inside or beside the program folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("program")});
}

// Dots inside an identifier leave the file in the folder: it is written.
TEST_F(DeviceFilesFixture, DotsInsideAnIdentifierAreAFileName)
{
    for (const QString& id : {QStringLiteral("12..3"), QStringLiteral("..x"), QStringLiteral("x..")}) {
        EXPECT_TRUE(files->WriteDeviceFile(benchsupport::makeMobile(id, 0))) << id.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + id + QStringLiteral(".txt"))) << id.toStdString();
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeviceFilesFixture, AnUnwritableFileGivesOneErrorLinePerRecord)
{
    // A folder in the file's place cannot be opened for appending, even by root.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/356.txt")));
    const TMobile m = benchsupport::makeMobile(QStringLiteral("356"), 0);
    EXPECT_FALSE(files->WriteDeviceFile(m));
    EXPECT_FALSE(files->WriteDeviceFile(m));
    EXPECT_EQ(errors, QStringList(2, QStringLiteral("Ошибка записи в файл ") + folder + QStringLiteral("/356.txt")));
}

// A crash can leave a device file ending part way through a line. The first
// record of the next run cuts that tail back to the last whole line, says so in
// the journal, and starts its own line clean.
TEST_F(DeviceFilesFixture, AnUnfinishedLastLineIsCutBeforeTheFirstRecordOfARun)
{
    const QByteArray whole = "1st line\r\n2nd line\r\n";
    const struct
    {
        const char* name;
        QByteArray before;
        QByteArray kept;
    } cases[] = {
        {"cut mid-line", whole + "3rd li", whole},
        {"cut between CR and LF", whole + "3rd line\r", whole},
        {"no whole line at all", "half a li", ""},
        {"a long tail", whole + QByteArray(200 * 1024, 'x'), whole},
        {"whole lines", whole, whole},
        {"empty", "", ""},
    };
    const TMobile m = benchsupport::makeMobile(QStringLiteral("361"), 0);
    const QString path = folder + QStringLiteral("/361.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFileBytes(path, c.before);
        errors.clear();
        // A fresh writer stands for a restarted workstation.
        DeviceFiles restarted(folder, regional, [this](const QString& l) { errors << l; });
        EXPECT_TRUE(restarted.WriteDeviceFile(m));
        EXPECT_EQ(testsupport::readFileBytes(path), c.kept + line(m));
        if (c.before == c.kept)
            EXPECT_TRUE(errors.isEmpty());
        else
            EXPECT_EQ(errors, QStringList{QStringLiteral("Обрезана неполная строка в файле ") + path});
        // Later records of the run append as usual.
        EXPECT_TRUE(restarted.WriteDeviceFile(m));
        EXPECT_EQ(testsupport::readFileBytes(path), c.kept + line(m) + line(m));
    }
}

} // namespace
