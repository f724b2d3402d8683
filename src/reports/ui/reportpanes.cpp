#include "reports/ui/reportpanes.h"

#include "base/operatormessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <unistd.h>

namespace {

// Chromium refuses to start its sandbox as root (as CI runs); the flags must
// be in place before the engine's first use.
void allowRootWithoutSandbox()
{
    if (::geteuid() != 0)
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox")) {
        if (!flags.isEmpty())
            flags += ' ';
        flags += "--no-sandbox";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

} // namespace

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
    updateButtons();
}

ReportPane::~ReportPane() = default;

void ReportPane::prepareEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    allowRootWithoutSandbox();
}

void ReportPane::navigate(const QString& filePath)
{
    m_file = filePath;
    updateButtons();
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
    allowRootWithoutSandbox();
    m_view = new QWebEngineView(this);
    m_view->setObjectName(objectName().isEmpty() ? QStringLiteral("view") : objectName() + QStringLiteral("View"));
    m_layout->addWidget(m_view, 1);
    connect(m_view, &QWebEngineView::pdfPrintingFinished, this, [this](const QString& path, bool ok) {
        if (!ok)
            OperatorMessage::tell(QStringLiteral("Не удалось сохранить PDF: ") + QDir::toNativeSeparators(path));
        emit pdfSaved(path, ok);
    });
    connect(m_view, &QWebEngineView::printFinished, this, [this](bool ok) {
        m_printer.reset();
        btPrint->setEnabled(true);
        if (!ok)
            OperatorMessage::tell(QStringLiteral("Не удалось напечатать отчет"));
        emit printed(ok);
    });
    if (!m_file.isEmpty())
        m_view->load(QUrl::fromLocalFile(m_file));
}

void ReportPane::updateButtons()
{
    btSavePdf->setEnabled(!m_file.isEmpty());
    btPrint->setEnabled(!m_file.isEmpty() && !m_printer);
}

QString ReportPane::pdfPath() const
{
    if (m_file.isEmpty())
        return {};
    const QFileInfo report(m_file);
    return report.dir().filePath(report.completeBaseName() + QStringLiteral(".pdf"));
}

void ReportPane::btSavePdfClick()
{
    if (!m_view) {
        OperatorMessage::tell(QStringLiteral("Нет отчета для сохранения"));
        return;
    }
    // Landscape: the rack-grid report is wider than it is long.
    m_view->printToPdf(pdfPath(), QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10)));
}

void ReportPane::btPrintClick()
{
    if (!m_view || m_printer) {
        if (!m_view)
            OperatorMessage::tell(QStringLiteral("Нет отчета для печати"));
        return;
    }
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setPageOrientation(QPageLayout::Landscape);
    const bool accepted = m_printDialog ? m_printDialog(m_printer.get())
                                        : QPrintDialog(m_printer.get(), this).exec() == QDialog::Accepted;
    if (!accepted) {
        m_printer.reset();
        return;
    }
    btPrint->setEnabled(false);
    m_view->print(m_printer.get());
}
