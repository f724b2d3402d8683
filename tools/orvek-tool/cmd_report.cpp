#include "commands.h"

#include "base/installedfiles.h"
#include "base/settings.h"
#include "reports/batchreports.h"
#include "reports/reportcontext.h"
#include "reports/templates.h"
#include "reports/unitreports.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/stockstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTextStream>

namespace {

int usage()
{
    QTextStream(stderr) << "вызов: orvek-tool report --stock N | --zn НОМЕР | --id ИДЕНТИФИКАТОР [--pdf]\n";
    return 2;
}

// The PDF of each written page, as "Сохранить PDF" writes it, by the renderer
// beside this program: the browser engine runs there, never in this process.
// Prints the paths of the PDFs; false when one could not be written.
bool writePdfs(const QStringList& written, QTextStream& out, QTextStream& err)
{
    QStringList pages;
    for (const QString& path : written) {
        if (path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
            || path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
            pages << path;
    }
    if (pages.isEmpty())
        return true;
    QProcess renderer;
    renderer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    renderer.start(InstalledFiles::helperProgram(QStringLiteral("orvek-pdf")), pages);
    if (!renderer.waitForStarted()) {
        err << "Не удалось запустить orvek-pdf: " << renderer.errorString() << '\n';
        return false;
    }
    // A large stock takes a while; the renderer gives up on a page it cannot load.
    renderer.waitForFinished(-1);
    out << QString::fromUtf8(renderer.readAllStandardOutput());
    return renderer.exitStatus() == QProcess::NormalExit && renderer.exitCode() == 0;
}

} // namespace

// Writes the reports that "Вывести отчет" or the two search buttons write and
// prints their paths, for scripts and scheduled runs; with --pdf also the PDF
// of each page.
int runReport(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool pdf = args.removeAll(QStringLiteral("--pdf")) > 0;
    if (args.size() != 2)
        return usage();
    const QString option = args[0];
    const QString value = args[1];
    bool isNumber = false;
    const int stock = value.toInt(&isNumber);
    if (option == QLatin1String("--stock") && (!isNumber || stock <= 0)) {
        QTextStream(stderr) << "Неверный номер выборки: " << value << '\n';
        return 2;
    }
    if (option != QLatin1String("--stock") && option != QLatin1String("--zn") && option != QLatin1String("--id"))
        return usage();

    ReadSettings();
    TDM dm;
    if (!openSettingsDatabase(dm))
        return 1;
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList written;
    int status = 0;
    try {
        if (option == QLatin1String("--stock")) {
            ReportContext ctx = storedStockContext(StockStore(dm, Regional).load(stock), Regional);
            BatchReports reports(dm);
            try {
                reports.btReportClick(ctx);
            } catch (...) {
                written = reports.writtenFiles();
                throw;
            }
            written = reports.writtenFiles();
        } else {
            ReportContext ctx;
            ctx.regional = Regional;
            UnitReports reports(dm);
            try {
                reports.run(value, option == QLatin1String("--zn") ? UnitReports::KeyKind::ZN : UnitReports::KeyKind::ID,
                            ctx);
            } catch (...) {
                written = reports.writtenFiles();
                throw;
            }
            written = reports.writtenFiles();
        }
    } catch (const ReportError& e) {
        err << e.text() << '\n';
        status = 1;
    } catch (const DatabaseError& e) {
        err << "Ошибка БД: " << e.text() << '\n';
        status = 1;
    }
    for (const QString& path : written)
        out << path << '\n';
    out.flush();
    if (pdf && !writePdfs(written, out, err))
        status = 1;
    return status;
}
