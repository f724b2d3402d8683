/*
 * Runs the PagePrint steps on a loaded QWebEnginePage. fitToSheet fills PrintFitScript's two
 * placeholders with the sheet's printable CSS width and the smallest text size, then runs the
 * script. writePdf fits the page first, then prints it to a file and hears the result through the
 * page's pdfPrintingFinished signal. spoolPdf hands PDF bytes that already exist to libcups, which
 * it looks up at run time, and pdfPathFor names the PDF that sits beside a report.
 */
#include "reports/ui/pageprint.h"

#include "reports/ui/printfitscript.h"
#include "base/consolequiet.h"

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

// Text on paper is no smaller than this; what would need smaller text is
// laid across pages by groups of columns instead.
constexpr double SmallestPrintPoints = 7.0;

// CSS pixels are 1/96 inch.
double printableCssWidth(const QPageLayout& layout)
{
    // The printable width in inches times 96 gives CSS pixels: a printable width of 10 in is 960
    // px.
    return layout.paintRect(QPageLayout::Inch).width() * 96.0;
}

} // namespace

namespace PagePrint {

void prepareEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Flags already in the environment are kept, and the new ones are appended after a space.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto addFlag = [&flags](const QByteArray& flag) {
        // A flag already present is not added again, so each call after the first, from orvek-pdf
        // or from each pane's view, leaves the list as it is.
        if (flags.contains(flag))
            return;
        if (!flags.isEmpty())
            flags += ' ';
        flags += flag;
    };
    // The engine's own log lines go to the console only when asked for.
    if (!ConsoleQuiet::verbose())
        addFlag("--log-level=3");
    // Chromium refuses to start its sandbox as root.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        addFlag("--no-sandbox");
    }
    // The environment is left untouched when nothing was gathered, as in verbose mode for a user
    // other than root with no flags set before.
    if (!flags.isEmpty())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QPageLayout sheetLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10));
}

void fitToSheet(QWebEnginePage* page, const QPageLayout& layout, std::function<void()> done)
{
    // QString::arg without %L formats with a '.' decimal point whatever the locale, which the
    // script needs: %1 gets the width to one decimal and %2 gets 7.0.
    const QString script = QString::fromUtf8(PrintFitScript)
                               .arg(printableCssWidth(layout), 0, 'f', 1)
                               .arg(SmallestPrintPoints, 0, 'f', 1);
    // The zoom the script answers is not used; done only waits until the script has run and its
    // print style is in place.
    page->runJavaScript(script, [done = std::move(done)](const QVariant&) { done(); });
}

void writePdf(QWebEnginePage* page, const QString& path, const QPageLayout& layout, std::function<void(bool ok)> done)
{
    // The shown file is taken now, when the request is made, and it is empty when the page's URL
    // is not a local file.
    const QString shown = page->url().toLocalFile();
    // The connection sits in a shared pointer so that the slot, which holds a copy of it, can
    // disconnect itself after its one answer.
    auto finished = std::make_shared<QMetaObject::Connection>();
    *finished = QObject::connect(page, &QWebEnginePage::pdfPrintingFinished, page,
                                 [finished, path, shown, done](const QString& written, bool ok) {
                                     // Every PDF printed from this page fires the same signal, so
                                     // only the one written to this path is answered here.
                                     if (written != path)
                                         return;
                                     QObject::disconnect(*finished);
                                     // Permissions are copied only on success and only while the
                                     // report file still exists.
                                     if (ok && !shown.isEmpty() && QFileInfo::exists(shown))
                                         QFile::setPermissions(path, QFileInfo(shown).permissions());
                                     done(ok);
                                 });
    // printToPdf starts only after the fit script has run, so the PDF carries the fitted layout.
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
    // This is the libcups of major version 2; when it cannot be loaded, every resolve fails and
    // the answer is nullopt.
    QLibrary cups(QStringLiteral("cups"), 2);
    const auto addOption = reinterpret_cast<AddOption>(cups.resolve("cupsAddOption"));
    const auto freeOptions = reinterpret_cast<FreeOptions>(cups.resolve("cupsFreeOptions"));
    const auto printFile = reinterpret_cast<PrintFile>(cups.resolve("cupsPrintFile"));
    // An empty printer name also answers nullopt, so the caller prints some other way.
    if (!addOption || !freeOptions || !printFile || printerName.isEmpty())
        return std::nullopt;
    QTemporaryFile file;
    // A short write or a failed flush answers false rather than nullopt: the service is there, but
    // no job was handed to it.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        return false;
    Option* options = nullptr;
    // A copy count below 1 is sent as 1; cupsAddOption starts from a null array and a count of 0
    // and answers the new count.
    int count = addOption("copies", QByteArray::number(std::max(1, copies)).constData(), 0, &options);
    const int job = printFile(printerName.toLocal8Bit().constData(), QFile::encodeName(file.fileName()).constData(),
                              title.toUtf8().constData(), count, options);
    freeOptions(count, options);
    // cupsPrintFile answers the job's id, or 0 when the queue did not take the job.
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
    // An empty report path gives an empty PDF path.
    if (reportPath.isEmpty())
        return {};
    const QFileInfo report(reportPath);
    // completeBaseName drops only the last suffix: "/r/a.b.htm" becomes "/r/a.b.pdf".
    return report.dir().filePath(report.completeBaseName() + QStringLiteral(".pdf"));
}

} // namespace PagePrint
