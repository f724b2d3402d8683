#include "commands.h"

#include "app/settings.h"
#include "reports/batchreports.h"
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

bool openDatabase(TDM& dm)
{
    dm.setProvider(Settings.Provider);
    dm.setWinAuth(Settings.WinAuth == 1);
    dm.setUserName(Settings.User);
    dm.setPassword(Settings.Password);
    if (dm.open())
        return true;
    QTextStream(stderr) << "Ошибка БД: " << dm.lastError() << '\n';
    return false;
}

// The state that loading the stock on the reports page would leave.
ReportContext stockContext(TDM& dm, int stock)
{
    const StoredStock stored = StockStore(dm, Regional).load(stock);
    ReportContext ctx;
    ctx.regional = Regional;
    ctx.ReportTest = stock;
    ctx.TestNo = stock;
    ctx.Model = stored.modelName;
    ctx.ModelSelectorText = stored.modelName;
    ctx.Rows = stored.rows;
    ctx.Cols = stored.cols;
    ctx.TestDate = stored.dt;
    for (size_t i = 0; i < ctx.periods.size(); ++i)
        ctx.periods[i] = {stored.periods[i].start, stored.periods[i].end};
    return ctx;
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
    if (!openDatabase(dm))
        return 1;
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList written;
    int status = 0;
    try {
        if (option == QLatin1String("--stock")) {
            ReportContext ctx = stockContext(dm, stock);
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
