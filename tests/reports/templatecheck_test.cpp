/*
 * Runs the built command-line tool's template-check on a hand-made detail template. The test
 * expects exit code 1 and an error that names the file and the section.
 */
#include "common/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A Data row that would yield more than one section may hold is refused by
// template-check, which names the file and the section.
TEST(TemplateCheck, ASectionPastTheBoundIsRefused)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.filePath(QStringLiteral("report_detail.htm"));
    // The Data row holds 17 copies of a directive of width 65535, so the widest output the section
    // could give grows past what one section may hold.
    testsupport::writeFileBytes(path, "<!-- Page Header --><d><!-- End Page Header -->"
                                      "<!-- Table header --><h1>%s</h1><!-- End Table header -->"
                                      "<!-- Data row -->"
                                          + QByteArray("<r>%0:65535s</r>").repeated(17)
                                          + "<!-- End Data row --><!-- Page footer --></d><!-- End Page footer -->");
    QProcess tool;
    // --home points the tool at the temporary folder, so the check runs outside any real program
    // folder.
    tool.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-tool"),
               {QStringLiteral("--home"), home.path(), QStringLiteral("template-check"), path});
    // A tool that fails to start or runs past 60 seconds fails the test, which shows the process
    // error.
    ASSERT_TRUE(tool.waitForFinished(60000)) << tool.errorString().toStdString();
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("report_detail.htm, Data row"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("текст длиннее"))) << err.toStdString();
}

} // namespace
