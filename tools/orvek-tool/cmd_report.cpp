#include "commands.h"

#include "base/settings.h"
#include "reports/batchreports.h"
#include "reports/reportcontext.h"
#include "reports/templates.h"
#include "reports/unitreports.h"
#include "storage/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/stockstore.h"

#include <QTextStream>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: orvek-tool report --stock N | --zn KEY | --id KEY\n";
    return 2;
}

} // namespace

// Writes the reports that "Вывести отчет" or the two search buttons write and
// prints their paths, for scripts and scheduled runs.
int runReport(const QStringList& args)
{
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
    return status;
}
