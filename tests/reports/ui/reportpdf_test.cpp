/*
 * Builds a stock of four rows and five rack columns holding 20 devices, writes its reports with
 * the shipped templates, and checks the PDFs made from them. The PDFs are saved from a pane,
 * printed from a pane, written by orvek-tool, and rendered by orvek-pdf with checks on text size
 * and heading rows. expectEveryDevice is the common check: each device identifier and factory
 * number must appear in a PDF's text. Tests that start another process close the data module
 * first.
 */
#include "pdftext.h"
#include "reports/batchreports.h"
#include "reports/reportsfixture.h"
#include "reports/ui/pageprint.h"
#include "reports/ui/reportpanes.h"
#include "storage/stockstore.h"

#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QWebEngineView>

namespace {

// A stock of five rack columns and four rows of devices with long
// identifiers and factory numbers: its "Общая информация" page is far wider
// than an A4 sheet.
class FiveColumnPdfTest : public ReportsTest
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the browser engine does not run under AddressSanitizer";
#endif
        ReportsTest::SetUp();
        if (HasFatalFailure())
            return;
        copyShippedTemplates();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("RESULTS")));
        const int model = dm->addModel(u("Т-7301"));
        ASSERT_GT(model, 0) << dm->lastError().toStdString();
        // The row and column counts given here match the device loop below: four rows of five.
        stock = dm->AddStock(model, 4, 5);
        ASSERT_GT(stock, 0);
        for (int row = 1; row <= 4; ++row) {
            for (int col = 1; col <= 5; ++col) {
                // For row 2, column 3, the identifier is "8612300412", then "2", then "0003".
                const QString id = QStringLiteral("8612300412%1%2").arg(row).arg(col, 4, 10, QLatin1Char('0'));
                const QString zn = QStringLiteral("ZN2026T7301R%1C%2").arg(row).arg(col, 6, 10, QLatin1Char('0'));
                dm->AddDevice(stock, id, row, col);
                // Factory numbers are put straight into PSI_ZNOMERA by SQL, keyed by device
                // identifier.
                exec(QStringLiteral("INSERT INTO PSI_ZNOMERA(id, zn) VALUES ('%1', '%2')").arg(id, zn));
                devices << id << zn;
            }
        }
        // The report context comes from the stock as StockStore loads it back, with Russian
        // regional settings.
        ctx = storedStockContext(StockStore(*dm, RegionalSettings::russian()).load(stock), RegionalSettings::russian());
    }

    // Writes the reports of the stock; the path of "Общая информация".
    QString writeReports(QString* detail = nullptr)
    {
        QString general;
        // The general page is the one sent to pane W, and the detailed one the one sent to WD. Any
        // other pane's file is ignored.
        BatchReports reports(*dm, [&](ReportPaneId pane, const QString& path) {
            if (pane == ReportPaneId::W)
                general = path;
            if (pane == ReportPaneId::WD && detail)
                *detail = path;
        });
        reports.btReportClick(ctx);
        return general;
    }

    void expectEveryDevice(const QString& pdf)
    {
        const QString text = pdfText(pdf);
        // devices holds both the identifiers and the factory numbers, and each must appear in the
        // text.
        for (const QString& key : devices)
            EXPECT_TRUE(text.contains(key)) << key.toStdString() << " is missing from " << pdf.toStdString();
    }

    // A pane on screen with the page loaded.
    void showInPane(ReportPane& pane, const QString& file)
    {
        pane.resize(900, 600);
        pane.navigate(file);
        pane.show();
        ASSERT_NE(pane.view(), nullptr);
        bool loaded = false;
        QObject::connect(pane.view(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, 60000));
    }

    int stock = 0;
    ReportContext ctx;
    QStringList devices;   // every identifier and factory number
};

TEST_F(FiveColumnPdfTest, SavedPdfHoldsEveryDeviceAndTheOperatorIsToldWhere)
{
    const QString general = writeReports();
    ASSERT_FALSE(general.isEmpty());
    // The page gets owner read-write and read for group and others, so the test can check that the
    // saved PDF copies these permissions.
    ASSERT_TRUE(QFile::setPermissions(general, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ReportPane pane;
    showInPane(pane, general);
    if (HasFatalFailure())
        return;
    QString saved;
    QObject::connect(&pane, &ReportPane::pdfSaved, [&](const QString& path, bool ok) {
        EXPECT_TRUE(ok);
        saved = path;
    });
    pane.btSavePdf->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !saved.isEmpty(); }, 60000));
    EXPECT_EQ(saved, PagePrint::pdfPathFor(general));
    expectEveryDevice(saved);
    EXPECT_EQ(QFileInfo(saved).permissions(), QFileInfo(general).permissions());
    EXPECT_EQ(operatorMessages.texts, QStringList{QStringLiteral("PDF сохранен: ") + QDir::toNativeSeparators(saved)});
    // Exactly one operator message is expected, of the information kind.
    EXPECT_EQ(operatorMessages.kinds, QList<OperatorMessage::Kind>{OperatorMessage::Kind::Information});
}

TEST_F(FiveColumnPdfTest, PrintedPagesHoldEveryDeviceAsText)
{
    const QString general = writeReports();
    ReportPane pane;
    showInPane(pane, general);
    if (HasFatalFailure())
        return;
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    pane.setPrintDialog([&](QPrinter* printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        return true;
    });
    std::optional<bool> done;
    QObject::connect(&pane, &ReportPane::printed, [&](bool ok) { done = ok; });
    pane.btPrint->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.has_value(); }, 60000));
    EXPECT_TRUE(*done);
    expectEveryDevice(printed);
}

// The same PDFs from the command line, by the renderer process: the tool
// itself loads no browser engine (the layer check holds it to that).
TEST_F(FiveColumnPdfTest, ToolWritesThePdfOfEveryPage)
{
    // The module is closed before the tool is started on the same folder.
    dm->close();
    QProcess tool;
    tool.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-tool"), {QStringLiteral("--home"), dir.path(), QStringLiteral("report"),
                                                               QStringLiteral("--stock"), QString::number(stock),
                                                               QStringLiteral("--pdf")});
    ASSERT_TRUE(tool.waitForFinished(180000)) << tool.errorString().toStdString();
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 0) << err.toStdString();
    // The tool prints one path per line. Lines ending in .pdf are PDFs, and of the rest only .htm
    // paths are kept.
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList pages;
    QStringList pdfs;
    for (const QString& line : lines)
        (line.endsWith(QLatin1String(".pdf")) ? pdfs : pages) << line;
    pages.removeIf([](const QString& path) { return !path.endsWith(QLatin1String(".htm")); });
    // Three pages are expected: the general one, the detailed one and the traffic one, each with
    // its own PDF.
    ASSERT_EQ(pages.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(pdfs.size(), pages.size()) << lines.join(QLatin1Char('\n')).toStdString() << err.toStdString();
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString pdf = PagePrint::pdfPathFor(page);
        EXPECT_TRUE(pdfs.contains(pdf));
        EXPECT_TRUE(testsupport::readFileBytes(pdf).startsWith("%PDF-"));
        EXPECT_EQ(QFileInfo(pdf).permissions(), QFileInfo(page).permissions());
    }
    // The general page is the one ending neither in _detail.htm nor in _trafic.htm. The code takes
    // the first match and assumes one exists.
    const QString general = std::find_if(pages.begin(), pages.end(), [](const QString& p) {
        return !p.endsWith(QLatin1String("_detail.htm")) && !p.endsWith(QLatin1String("_trafic.htm"));
    })[0];
    expectEveryDevice(PagePrint::pdfPathFor(general));
}

// The PDFs can be read on paper: text no smaller than about 7 pt (the five
// rack columns are laid across pages by groups of columns), and every page of
// a table starts with its heading row.
TEST_F(FiveColumnPdfTest, PdfPagesAreReadableWithHeadingsOnEveryPage)
{
    // Enough phases for the detailed report to run over several pages.
    for (int phase = 1; phase <= 4; ++phase) {
        // Each phase is added and finished, giving the detailed report more to list.
        dm->AddPSITest(phase, stock);
        dm->FinishPSITest(stock, phase);
    }
    ctx = storedStockContext(StockStore(*dm, RegionalSettings::russian()).load(stock), RegionalSettings::russian());
    QString detail;
    const QString general = writeReports(&detail);
    ASSERT_FALSE(general.isEmpty());
    ASSERT_FALSE(detail.isEmpty());
    dm->close();
    QProcess renderer;
    // orvek-pdf gets both page paths, and must exit with 0 and print nothing to standard error.
    renderer.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-pdf"), {general, detail});
    ASSERT_TRUE(renderer.waitForFinished(180000));
    ASSERT_EQ(renderer.exitCode(), 0) << renderer.readAllStandardError().toStdString();
    EXPECT_EQ(renderer.readAllStandardError(), QByteArray());
    expectEveryDevice(PagePrint::pdfPathFor(general));

    for (const QString& report : {general, detail}) {
        SCOPED_TRACE(report.toStdString());
        int pages = 0;
        const QList<PdfWord> words = pdfWords(PagePrint::pdfPathFor(report), &pages);
        ASSERT_FALSE(words.isEmpty());
        QList<int> headed;
        for (const PdfWord& word : words) {
            // Every word's box must be at least 6.5 points tall.
            EXPECT_GE(word.height, 6.5) << word.text.toStdString() << " on page " << word.page;
            // A page counts as headed once it holds the word "Зав.". Its count must equal the
            // number of pages, so every page has the heading.
            if (word.text == QStringLiteral("Зав.") && !headed.contains(word.page))
                headed << word.page;
        }
        EXPECT_EQ(headed.size(), pages) << "pages with a heading row: " << headed.size() << " of " << pages;
    }
}

} // namespace
