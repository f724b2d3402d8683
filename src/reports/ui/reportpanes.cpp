#include "reports/ui/reportpanes.h"

#include <QCoreApplication>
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

TReportPane::TReportPane(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

TReportPane::~TReportPane() = default;

void TReportPane::prepareEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    allowRootWithoutSandbox();
}

void TReportPane::navigate(const QString& filePath)
{
    m_file = filePath;
    if (m_view)
        m_view->load(QUrl::fromLocalFile(filePath));
    else if (isVisible())
        createView();
}

void TReportPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Nothing to show yet: the pane stays a plain widget, so that a start-up on
    // the reports page does not load the engine.
    if (!m_view && !m_file.isEmpty())
        createView();
}

void TReportPane::createView()
{
    allowRootWithoutSandbox();
    m_view = new QWebEngineView(this);
    m_view->setObjectName(objectName().isEmpty() ? QStringLiteral("view") : objectName() + QStringLiteral("View"));
    m_layout->addWidget(m_view);
    if (!m_file.isEmpty())
        m_view->load(QUrl::fromLocalFile(m_file));
}
