/*
 * Puts a traffic report, written by BatchReports with the shipped templates, into a ReportPane on
 * screen. The tests then check the Save PDF and Print buttons: where the PDF goes, that its text
 * holds the model and stock number, the message the operator gets, and that a cancelled print
 * dialog prints nothing. A last test checks the buttons and PDF path of a pane that has not been
 * shown.
 */
#include "pdftext.h"
#include "reports/batchreports.h"
#include "reports/ui/reportpanes.h"
#include "reports/reportsfixture.h"

#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QWebEngineView>

namespace {

// The traffic report of stock 42 of model "Т-7301", written with the shipped
// templates and shown in a pane on screen.
class ReportPanePdfTest : public ReportsTest
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // The engine's own library frees a page with a mismatched size, which
        // AddressSanitizer reports; the normal run covers these tests.
        GTEST_SKIP() << "the browser engine does not run under AddressSanitizer";
#endif
        ReportsTest::SetUp();
        if (HasFatalFailure())
            return;
        copyShippedTemplates();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("RESULTS")));
        pane.setObjectName(QStringLiteral("WT"));
        pane.resize(900, 600);
        // Whatever pane the report names, the one test pane opens it.
        BatchReports reports(*dm, [this](ReportPaneId, const QString& path) { pane.navigate(path); });
        ReportContext ctx;
        ctx.Model = u("Т-7301");
        ctx.TestFile = u("Т-7301_13_12_26_10_00");
        ctx.regional = RegionalSettings::russian();
        // The page is written to RESULTS under the TestFile name with a _trafic.htm ending, which
        // the next assertion checks.
        reports.BuildTraficReport(42, ctx);
        ASSERT_EQ(pane.currentFile(), resultPath(u("Т-7301_13_12_26_10_00_trafic.htm")));

        pane.show();
        // The view is created here because a file was given before show.
        ASSERT_NE(pane.view(), nullptr);
        bool loaded = false;
        // loaded becomes true only when loading succeeds, and the wait gives up after 60 seconds.
        QObject::connect(pane.view(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, 60000));
    }

    ReportPane pane;
    testsupport::OperatorMessages operatorMessages;
    QStringList& messages = operatorMessages.texts;
};

TEST_F(ReportPanePdfTest, SavedPdfBesideTheReportHoldsModelAndStockNumber)
{
    QString saved;
    bool ok = false;
    QObject::connect(&pane, &ReportPane::pdfSaved, [&](const QString& path, bool success) {
        saved = path;
        ok = success;
    });
    ASSERT_TRUE(pane.btSavePdf->isEnabled());
    pane.btSavePdf->click();
    // Saving finishes later, so the test waits for pdfSaved to deliver a path.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !saved.isEmpty(); }, 60000));
    EXPECT_TRUE(ok);
    // The PDF lies next to the page, with .pdf in place of .htm.
    EXPECT_EQ(saved, resultPath(u("Т-7301_13_12_26_10_00_trafic.pdf")));
    EXPECT_TRUE(result(u("Т-7301_13_12_26_10_00_trafic.pdf")).startsWith("%PDF-"));
    const QString text = pdfText(saved);
    EXPECT_TRUE(text.contains(u("Т-7301"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("42"))) << text.toStdString();
    EXPECT_EQ(messages, QStringList{u("PDF сохранен: ") + QDir::toNativeSeparators(saved)});
}

TEST_F(ReportPanePdfTest, PrintGoesToThePrinterChosenInTheDialog)
{
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    int dialogs = 0;
    pane.setPrintDialog([&](QPrinter* printer) {
        ++dialogs;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        return dialogs > 1;   // the first time the operator cancels
    });
    std::optional<bool> done;
    QObject::connect(&pane, &ReportPane::printed, [&](bool ok) { done = ok; });

    pane.btPrint->click();
    // A cancelled dialog is asked once, writes no file, and leaves the button usable.
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(pane.btPrint->isEnabled());
    EXPECT_FALSE(QFile::exists(printed));

    // Printing finishes later, and the printed signal reports whether it succeeded.
    pane.btPrint->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.has_value(); }, 60000));
    EXPECT_TRUE(*done);
    EXPECT_TRUE(pane.btPrint->isEnabled());
    // Printing to a file gives the pages of "Сохранить PDF", text and all.
    EXPECT_TRUE(testsupport::readFileBytes(printed).startsWith("%PDF-"));
    EXPECT_TRUE(pdfText(printed).contains(u("Т-7301")));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {printed});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_EQ(info.exitCode(), 0);
    // pdfinfo must report at least one page.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+[1-9]"))));
    EXPECT_TRUE(messages.isEmpty());
}

TEST(ReportPaneButtons, NothingToSaveOrPrintBeforeAReportIsShown)
{
    ReportPane pane;
    EXPECT_FALSE(pane.btSavePdf->isEnabled());
    EXPECT_FALSE(pane.btPrint->isEnabled());
    EXPECT_EQ(pane.btSavePdf->text(), QStringLiteral("Сохранить PDF"));
    EXPECT_EQ(pane.btPrint->text(), QStringLiteral("Печать"));
    // Only navigating is enough to enable Save PDF and give its path with .pdf in place of .htm,
    // and still no view is created.
    pane.navigate(QStringLiteral("/tmp/RESULTS/М_13_12_26_10_00.htm"));
    EXPECT_TRUE(pane.btSavePdf->isEnabled());
    EXPECT_EQ(pane.pdfPath(), QStringLiteral("/tmp/RESULTS/М_13_12_26_10_00.pdf"));
    EXPECT_EQ(pane.view(), nullptr);
}

} // namespace
