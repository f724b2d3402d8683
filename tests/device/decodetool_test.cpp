/*
 * Checks the golden record fixtures against the sample messages, then runs the decode tool as a
 * separate process against them. Each tool test gets a temporary home folder holding an ini file
 * with regional settings, which the tool is pointed to with --home. The tests compare the tool's
 * standard output to the golden text byte for byte, and check the exit code and the error text for
 * a cut-off record and a missing file.
 */
#include "device/mobile.h"
#include "device/recordsamples.h"

#include "common/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::fixturePath;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

const QString GoldenRecords = QStringLiteral("records/golden.bin");
const QString GoldenText = QStringLiteral("records/golden.txt");

// For each message, its short print and then its full print, each on its own line.
QByteArray expectedText()
{
    QByteArray text;
    for (const TMobile& m : recordsamples::goldenMessages()) {
        text += m.Print(recordsamples::russianRegional()).toUtf8() + '\n';
        text += m.FullPrint(recordsamples::russianRegional()).toUtf8() + '\n';
    }
    return text;
}

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to 60 s; on a timeout or crash it records a failure and returns exit code -1 with empty
// output.
ToolRun runTool(const QString& home, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-tool"), QStringList{QStringLiteral("--home"), home} + args);
    ToolRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "orvek-tool did not run: " << process.errorString().toStdString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

class DecodeTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(QStringLiteral(ORVEK_BIN_DIR "/orvek-tool"))) << "build orvek-tool first";
        ASSERT_TRUE(home.isValid());
        // The ini uses CRLF line endings and a comma as decimal separator.
        writeFileBytes(home.filePath(QStringLiteral("orvekm.ini")),
                       "[Locale]\r\nShortDateFormat=dd.MM.yyyy\r\nLongTimeFormat=H:mm:ss\r\n"
                       "DecimalSeparator=,\r\nCodePage=CP1251\r\n");
    }

    QTemporaryDir home;
};

} // namespace

// The golden files are written from the sample messages when
// ORVEK_UPDATE_GOLDEN is set; otherwise they must match them byte for byte.
TEST(GoldenRecords, FilesMatchTheSampleMessages)
{
    // With the variable set, the files are rewritten first, so the comparisons below can only
    // pass.
    if (qEnvironmentVariableIsSet("ORVEK_UPDATE_GOLDEN")) {
        writeFileBytes(fixturePath(GoldenRecords), recordsamples::goldenRecordBytes());
        writeFileBytes(fixturePath(GoldenText), expectedText());
    }
    EXPECT_EQ(readFileBytes(fixturePath(GoldenRecords)), recordsamples::goldenRecordBytes());
    EXPECT_EQ(readFileBytes(fixturePath(GoldenText)), expectedText());
}

TEST_F(DecodeTool, PrintsBothFormsOfEveryRecord)
{
    const ToolRun run = runTool(home.path(), {QStringLiteral("decode"), fixturePath(GoldenRecords)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, readFileBytes(fixturePath(GoldenText)));
    EXPECT_FALSE(run.err.contains("decode")) << run.err.toStdString();
}

TEST_F(DecodeTool, ReadsTheRegionalSettingsOfTheProgramFolder)
{
    // Other date and time formats and a point for decimals; this ini sets no CodePage.
    writeFileBytes(home.filePath(QStringLiteral("orvekm.ini")),
                   "[Locale]\r\nShortDateFormat=yyyy-MM-dd\r\nLongTimeFormat=HH:mm:ss\r\nDecimalSeparator=.\r\n");
    const ToolRun run = runTool(home.path(), {QStringLiteral("decode"), fixturePath(GoldenRecords)});
    EXPECT_EQ(run.exitCode, 0);
    // The dates follow yyyy-MM-dd and the coordinates use a point, showing the tool read this
    // folder's ini.
    EXPECT_TRUE(run.out.startsWith("(57) Cnt=12 ID=350000000000017 UTC=2015-03-11 10:15:30 GPSt=2015-03-11 10:15:28 "
                                   "B=55.75000 L=37.61000 "))
        << run.out.left(200).toStdString();
}

TEST_F(DecodeTool, TrailingPartialRecordIsAnErrorAfterTheWholeRecords)
{
    const QString path = home.filePath(QStringLiteral("cut.bin"));
    // 100 bytes too few for a whole record after the golden ones: every whole record must still
    // print before the tool fails.
    writeFileBytes(path, readFileBytes(fixturePath(GoldenRecords)) + QByteArray(100, '\x01'));
    const ToolRun run = runTool(home.path(), {QStringLiteral("decode"), path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, readFileBytes(fixturePath(GoldenText)));
    EXPECT_TRUE(run.err.contains(path.toUtf8())) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("offset 3160")) << run.err.toStdString();
}

TEST_F(DecodeTool, UnreadableFileIsNamedAndTheOthersAreStillDecoded)
{
    const QString missing = home.filePath(QStringLiteral("missing.bin"));
    // The missing file comes first, so the test shows the tool keeps going to the next file and
    // still exits with 1.
    const ToolRun run = runTool(home.path(), {QStringLiteral("decode"), missing, fixturePath(GoldenRecords)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(missing.toUtf8())) << run.err.toStdString();
    EXPECT_EQ(run.out, readFileBytes(fixturePath(GoldenText)));
}
