/*
 * Shows one report file in a web view that is made only when needed, under a bar with buttons to
 * save the report as a PDF beside its file and to print it. navigate records the file; it then
 * reloads the view, creates the view if the pane is visible, or leaves that to showEvent, so the
 * engine starts only once a report is both set and shown. Saving and printing both go through
 * PagePrint. From the accepted dialog until printDone, a print holds its QPrinter in m_printer;
 * while it is held, the print button stays disabled and further clicks do nothing.
 */
#include "reports/ui/reportpanes.h"

#include "base/operatormessage.h"
#include "reports/ui/pageprint.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

ReportPane::ReportPane(QWidget* parent)
    : QWidget(parent)
    , btSavePdf(new QPushButton(QStringLiteral("Сохранить PDF"), this))
    , btPrint(new QPushButton(QStringLiteral("Печать"), this))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    btSavePdf->setObjectName(QStringLiteral("btSavePdf"));
    btPrint->setObjectName(QStringLiteral("btPrint"));
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(btSavePdf);
    bar->addWidget(btPrint);
    bar->addStretch(1);
    m_layout->addLayout(bar);
    connect(btSavePdf, &QPushButton::clicked, this, &ReportPane::btSavePdfClick);
    connect(btPrint, &QPushButton::clicked, this, &ReportPane::btPrintClick);
    // No file is set yet, so both buttons start disabled.
    updateButtons();
}

ReportPane::~ReportPane() = default;

void ReportPane::prepareEngine()
{
    PagePrint::prepareEngine();
}

void ReportPane::navigate(const QString& filePath)
{
    m_file = filePath;
    updateButtons();
    // With no view and the pane hidden, only the path is kept; showEvent creates the view and
    // loads that path later.
    if (m_view)
        m_view->load(QUrl::fromLocalFile(filePath));
    else if (isVisible())
        createView();
}

void ReportPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Nothing to show yet: the pane stays a plain widget, so that a start-up on
    // the reports page does not load the engine.
    if (!m_view && !m_file.isEmpty())
        createView();
}

void ReportPane::createView()
{
    PagePrint::prepareEngine();
    m_view = new QWebEngineView(this);
    // A pane named "x" names its view "xView", and an unnamed pane names it "view".
    m_view->setObjectName(objectName().isEmpty() ? QStringLiteral("view") : objectName() + QStringLiteral("View"));
    m_layout->addWidget(m_view, 1);
    // printFinished arrives only from the m_view->print fallback in btPrintClick, and it ends that
    // print through printDone.
    connect(m_view, &QWebEngineView::printFinished, this, &ReportPane::printDone);
    if (!m_file.isEmpty())
        m_view->load(QUrl::fromLocalFile(m_file));
}

void ReportPane::updateButtons()
{
    btSavePdf->setEnabled(!m_file.isEmpty());
    // While a print holds m_printer, a navigate that calls this does not enable printing again
    // partway through the job.
    btPrint->setEnabled(!m_file.isEmpty() && !m_printer);
}

QString ReportPane::pdfPath() const
{
    return PagePrint::pdfPathFor(m_file);
}

void ReportPane::btSavePdfClick()
{
    // The buttons can be enabled while no view exists yet, when a file was set but the pane has
    // not been shown.
    if (!m_view) {
        OperatorMessage::tell(QStringLiteral("Нет отчета для сохранения"));
        return;
    }
    const QString path = pdfPath();
    PagePrint::writePdf(m_view->page(), path, PagePrint::sheetLayout(), [this, path](bool ok) {
        if (ok)
            OperatorMessage::tell(QStringLiteral("PDF сохранен: ") + QDir::toNativeSeparators(path),
                                  OperatorMessage::Kind::Information);
        else
            OperatorMessage::tell(QStringLiteral("Не удалось сохранить PDF: ") + QDir::toNativeSeparators(path),
                                  OperatorMessage::Kind::Error);
        emit pdfSaved(path, ok);
    });
}

void ReportPane::btPrintClick()
{
    // A click while a print is still under way is ignored without a message.
    if (!m_view || m_printer) {
        if (!m_view)
            OperatorMessage::tell(QStringLiteral("Нет отчета для печати"));
        return;
    }
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setPageOrientation(QPageLayout::Landscape);
    // When m_printDialog is set, it is called with the printer instead of the modal QPrintDialog
    // and answers whether to go on.
    const bool accepted = m_printDialog ? m_printDialog(m_printer.get())
                                        : QPrintDialog(m_printer.get(), this).exec() == QDialog::Accepted;
    if (!accepted) {
        // On a cancel the printer is dropped; the button was never disabled, so nothing needs
        // restoring.
        m_printer.reset();
        return;
    }
    // The button stays disabled until printDone enables it again, on every path that follows.
    btPrint->setEnabled(false);
    // Printing to a file writes the pages of "Сохранить PDF" there.
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty()) {
        // Printing to a file uses the page layout chosen in the dialog, not sheetLayout.
        PagePrint::writePdf(m_view->page(), m_printer->outputFileName(), m_printer->pageLayout(),
                            [this](bool ok) { printDone(ok); });
        return;
    }
    // A printer of the system's print service takes the PDF itself; elsewhere
    // the engine draws the same pages on the printer.
    const QPageLayout layout = m_printer->pageLayout();
    // The layout is copied so that the fit and the PDF both use the paper chosen in the dialog.
    PagePrint::fitToSheet(m_view->page(), layout, [this, layout] {
        m_view->page()->printToPdf(
            [this](const QByteArray& pdf) {
                // Empty PDF bytes count as a failure; otherwise nullopt from spoolPdf means there
                // is no print service, and the engine then draws the pages on the printer itself.
                // The job title is the report's name without its suffix: "rack.htm" gives "rack".
                const std::optional<bool> spooled =
                    pdf.isEmpty() ? std::optional<bool>(false)
                                  : PagePrint::spoolPdf(m_printer->printerName(), pdf,
                                                        QFileInfo(m_file).completeBaseName(), m_printer->copyCount());
                if (spooled)
                    printDone(*spooled);
                else
                    m_view->print(m_printer.get());
            },
            layout);
    });
}

void ReportPane::printDone(bool ok)
{
    // Releasing the printer here is what lets btPrintClick and updateButtons allow a new print.
    m_printer.reset();
    btPrint->setEnabled(true);
    if (!ok)
        OperatorMessage::tell(QStringLiteral("Не удалось напечатать отчет"), OperatorMessage::Kind::Error);
    // printed is emitted after every print whose dialog was accepted, whether it succeeded or not.
    emit printed(ok);
}
