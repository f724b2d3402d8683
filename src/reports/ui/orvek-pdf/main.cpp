// orvek-pdf REPORT... : writes the PDF of each written report beside it (same
// name, .pdf, the report's permissions) exactly as "Сохранить PDF" does, and
// prints each PDF's path. orvek-tool runs it, so that the browser engine runs
// in a process of its own and the tool loads none. No window is shown.
#include "base/programversion.h"
#include "base/consolequiet.h"
#include "reports/ui/pageprint.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace {

// One report after the other on one page; the exit status is 1 when any failed.
class Renderer final : public QObject
{
public:
    explicit Renderer(QStringList files) : m_files(std::move(files))
    {
        connect(&m_page, &QWebEnginePage::loadFinished, this, &Renderer::loaded);
    }

    void next()
    {
        if (m_files.isEmpty()) {
            QCoreApplication::exit(m_status);
            return;
        }
        m_file = m_files.takeFirst();
        if (!QFileInfo(m_file).isFile()) {
            fail(QStringLiteral("нет файла отчета"));
            return;
        }
        m_page.load(QUrl::fromLocalFile(QFileInfo(m_file).absoluteFilePath()));
    }

private:
    void loaded(bool ok)
    {
        if (!ok) {
            fail(QStringLiteral("отчет не открылся"));
            return;
        }
        const QString pdf = PagePrint::pdfPathFor(QFileInfo(m_file).absoluteFilePath());
        PagePrint::writePdf(&m_page, pdf, PagePrint::sheetLayout(), [this, pdf](bool written) {
            if (written)
                QTextStream(stdout) << pdf << '\n';
            else
                QTextStream(stderr) << "Не удалось сохранить PDF: " << pdf << '\n';
            if (!written)
                m_status = 1;
            QTimer::singleShot(0, this, &Renderer::next);
        });
    }

    void fail(const QString& why)
    {
        QTextStream(stderr) << "orvek-pdf: " << m_file << ": " << why << '\n';
        m_status = 1;
        QTimer::singleShot(0, this, &Renderer::next);
    }

    QWebEnginePage m_page;
    QStringList m_files;
    QString m_file;
    int m_status = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Made at night without a display as well as beside a desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ConsoleQuiet::install(ConsoleQuiet::verboseAsked(argc, argv));
    PagePrint::prepareEngine();
    QGuiApplication app(argc, argv);
    if (printVersionIfAsked(QCoreApplication::arguments(), "orvek-pdf"))
        return 0;
    QStringList files = QCoreApplication::arguments().mid(1);
    files.removeAll(QStringLiteral("--verbose"));
    if (files.isEmpty() || files.first().startsWith(QLatin1Char('-'))) {
        QTextStream(stderr) << "вызов: orvek-pdf [--verbose] ОТЧЕТ.htm...\n";
        return 2;
    }
    Renderer renderer(std::move(files));
    QTimer::singleShot(0, &renderer, &Renderer::next);
    return app.exec();
}
