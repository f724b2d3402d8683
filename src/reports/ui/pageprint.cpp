#include "reports/ui/pageprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMetaObject>
#include <QRectF>
#include <QTemporaryFile>
#include <QWebEnginePage>
#include <memory>
#include <unistd.h>

namespace {

// Measures the page laid out at the printable width and, when its content
// sticks out to the right, scales the print media down to fit. The content
// is measured at that width so that text which may wrap does wrap first.
// The script answers the zoom it set (1 when the page fits).
const char* const FitScript = R"(
(function (width) {
    var old = document.getElementById('orvek-print-fit');
    if (old)
        old.parentNode.removeChild(old);
    var root = document.documentElement;
    var body = document.body;
    if (!body)
        return 1;
    var saved = root.style.width;
    root.style.width = width + 'px';
    var right = width;
    var all = body.getElementsByTagName('*');
    for (var i = 0; i < all.length; ++i) {
        var box = all[i].getBoundingClientRect();
        if (box.width > 0 && box.right + window.scrollX > right)
            right = box.right + window.scrollX;
    }
    right += parseFloat(getComputedStyle(body).marginRight) || 0;
    root.style.width = saved;
    var zoom = width / right;
    if (zoom >= 0.999)
        return 1;
    zoom = Math.floor(zoom * 0.99 * 1000) / 1000;
    var style = document.createElement('style');
    style.id = 'orvek-print-fit';
    style.textContent = '@media print { html { zoom: ' + zoom + '; } }';
    (document.head || root).appendChild(style);
    return zoom;
})(%1)
)";

// CSS pixels are 1/96 inch.
double printableCssWidth(const QPageLayout& layout)
{
    return layout.paintRect(QPageLayout::Inch).width() * 96.0;
}

} // namespace

namespace PagePrint {

void prepareEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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

QPageLayout sheetLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10));
}

void fitToSheet(QWebEnginePage* page, const QPageLayout& layout, std::function<void()> done)
{
    const QString script = QString::fromLatin1(FitScript).arg(printableCssWidth(layout), 0, 'f', 1);
    page->runJavaScript(script, [done = std::move(done)](const QVariant&) { done(); });
}

void writePdf(QWebEnginePage* page, const QString& path, const QPageLayout& layout, std::function<void(bool ok)> done)
{
    const QString shown = page->url().toLocalFile();
    auto finished = std::make_shared<QMetaObject::Connection>();
    *finished = QObject::connect(page, &QWebEnginePage::pdfPrintingFinished, page,
                                 [finished, path, shown, done](const QString& written, bool ok) {
                                     if (written != path)
                                         return;
                                     QObject::disconnect(*finished);
                                     if (ok && !shown.isEmpty() && QFileInfo::exists(shown))
                                         QFile::setPermissions(path, QFileInfo(shown).permissions());
                                     done(ok);
                                 });
    fitToSheet(page, layout, [page, path, layout] { page->printToPdf(path, layout); });
}

std::optional<bool> spoolPdf(const QString& printerName, const QByteArray& pdf, const QString& title, int copies)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The calls of libcups that Qt's own print support makes; their ABI is stable.
    struct Option
    {
        char* name;
        char* value;
    };
    using AddOption = int (*)(const char* name, const char* value, int count, Option** options);
    using FreeOptions = void (*)(int count, Option* options);
    using PrintFile = int (*)(const char* printer, const char* file, const char* title, int count, Option* options);
    QLibrary cups(QStringLiteral("cups"), 2);
    const auto addOption = reinterpret_cast<AddOption>(cups.resolve("cupsAddOption"));
    const auto freeOptions = reinterpret_cast<FreeOptions>(cups.resolve("cupsFreeOptions"));
    const auto printFile = reinterpret_cast<PrintFile>(cups.resolve("cupsPrintFile"));
    if (!addOption || !freeOptions || !printFile || printerName.isEmpty())
        return std::nullopt;
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        return false;
    Option* options = nullptr;
    int count = addOption("copies", QByteArray::number(std::max(1, copies)).constData(), 0, &options);
    const int job = printFile(printerName.toLocal8Bit().constData(), QFile::encodeName(file.fileName()).constData(),
                              title.toUtf8().constData(), count, options);
    freeOptions(count, options);
    return job > 0;
#else
    Q_UNUSED(printerName);
    Q_UNUSED(pdf);
    Q_UNUSED(title);
    Q_UNUSED(copies);
    return std::nullopt;
#endif
}

QString pdfPathFor(const QString& reportPath)
{
    if (reportPath.isEmpty())
        return {};
    const QFileInfo report(reportPath);
    return report.dir().filePath(report.completeBaseName() + QStringLiteral(".pdf"));
}

} // namespace PagePrint
