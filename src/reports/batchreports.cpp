/*
 * Builds and writes the reports of one stock. btReportClick clears the list of written files,
 * makes one file stem from the model selector's text and the clock, then runs the grid, detail,
 * summary-text and traffic builders in that order. Each HTML builder loads its template, fills the
 * template's sections with query rows through appendSection, and publishes the page in the
 * regional code page to its pane. The grid builder also rebuilds ctx.arr, the rack table, and
 * looks up the stock size only when ctx.Rows and ctx.Cols are both zero.
 */
#include "reports/batchreports.h"

#include "base/datetime.h"
#include "base/filenames.h"
#include "device/eventdecode.h"
#include "reports/reportdata.h"
#include "reports/summaryreport.h"
#include "reports/templates.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/reportqueries.h"
#include "storage/stockstore.h"

#include <QCoreApplication>

namespace {

const QString GridTemplate = QStringLiteral("report_patt.htm");
const QString DetailTemplate = QStringLiteral("report_detail.htm");
const QString TraficTemplate = QStringLiteral("report_trafic.htm");
// Rows of the HTML pages are separated by CR LF.
const QString CrLf = QStringLiteral("\r\n");

} // namespace

// The clock defaults to the system time; setClock can replace it so that the stem is predictable.
BatchReports::BatchReports(TDM& dm, ShowReport show)
    : m_dm(dm)
    , m_output(std::move(show))
    , m_now([] { return QDateTime::currentDateTime(); })
{
}

// In the date format "nn" is the minutes, so two runs within the same minute get the same stem.
QString BatchReports::reportStem(const QString& modelText, const QDateTime& now, const RegionalSettings& regional)
{
    // The model name is data: a '/' in it must not stop the reports of its stocks.
    return FileNames::safePart(modelText) + QLatin1Char('_') + DateTimeText::formatDelphi(QStringLiteral("dd_mm_yy_hh_nn"), now, regional);
}

void BatchReports::btReportClick(ReportContext& ctx)
{
    // Clearing comes first, so writtenFiles lists only this action's files, and is empty when
    // ReportTest is 0.
    m_output.clearWritten();
    if (ctx.ReportTest == 0)
        return;
    // The clock is read once, so all four files share one stem and one minute.
    const QString stem = reportStem(ctx.ModelSelectorText, m_now(), ctx.regional);
    // A stem that would leave RESULTS stops the run before anything is written.
    ReportFiles::checkFileName(stem + QStringLiteral("_detail.htm"));
    // Every builder appends its own suffix to this stem: ".htm", "_detail.htm", "_all.txt" and
    // "_trafic.htm".
    ctx.TestFile = stem;
    // writtenFiles follows this order; a throw in one builder leaves the later reports unwritten.
    BuildGridReport(ctx.ReportTest, ctx);
    BuildDetailReport(ctx.ReportTest, ctx);
    BuildSummaryText(ctx.ReportTest, ctx);
    BuildTraficReport(ctx.ReportTest, ctx);
}

void BatchReports::GetStockSize(int stock, ReportContext& ctx)
{
    try {
        // Only DatabaseError is turned into ReportError here; any other exception passes through
        // unchanged.
        const StockStore::Size size = StockStore(m_dm, ctx.regional).GetStockSize(stock);
        ctx.Rows = size.rows;
        ctx.Cols = size.cols;
    } catch (const DatabaseError& e) {
        throw ReportError(QCoreApplication::translate("Reports", "Ошибка БД (размер выборки %1): %2")
                              .arg(stock)
                              .arg(e.text()));
    }
}

QString BatchReports::StatusCell(const QString& status, const RegionalSettings& regional) const
{
    // Empty cell is the default. The status word picks both the section name and its pattern, and
    // the word is the single argument; for example "Tr" gives Trafic cell with {"Tr"}.
    QString section = QStringLiteral("Empty cell");
    const QString* pattern = &GridSections.EmptyCell;
    if (status == QLatin1String("OK")) {
        section = QStringLiteral("OK cell");
        pattern = &GridSections.OkCell;
    } else if (status == QLatin1String("No")) {
        section = QStringLiteral("Fail cell");
        pattern = &GridSections.FailCell;
    } else if (status == QLatin1String("Tr")) {
        section = QStringLiteral("Trafic cell");
        pattern = &GridSections.TraficCell;
    }
    // An unknown status word shows in the Empty cell with the word itself.
    return formatSection(GridTemplate, section, *pattern, {status}, regional);
}

void BatchReports::BuildGridReport(int stock, ReportContext& ctx)
{
    if (stock == 0)
        return;
    const RegionalSettings& regional = ctx.regional;
    LoadGridTemplate(GridTemplate, regional.codePage);
    // A size already in ctx is kept and the query is skipped; only a 0×0 context asks the store.
    if (ctx.Rows == 0 && ctx.Cols == 0)
        GetStockSize(stock, ctx);
    // Negative sizes count as 0, so the loops and RackTable never get a negative count.
    const int rows = std::max(ctx.Rows, 0);
    const int cols = std::max(ctx.Cols, 0);

    QString page = GridSections.PageHeader;
    appendSection(page, GridTemplate, QStringLiteral("Table header"), GridSections.TableHeader,
                  {int32_t(5 * cols), ctx.Model}, regional);
    page += QStringLiteral("<tr>");
    for (int c = 0; c < cols; ++c)
        page += GridSections.Header;
    page += QStringLiteral("</tr>");

    // A free position has empty zone and ID texts and "Empty" in its four status slots, so it
    // renders as four Empty cells.
    const QStringList free = {QString(), QString(), QStringLiteral("Empty"), QStringLiteral("Empty"),
                              QStringLiteral("Empty"), QStringLiteral("Empty")};
    // ctx.arr is replaced on every run with rows × cols free positions.
    ctx.arr = RackTable(rows, QList<QStringList>(cols, free));

    const QList<DevicePlaceRow> places =
        ReportData::read(QStringLiteral("qDeviceRep"), [&] { return ReportQueries(m_dm).devicePlaces(stock); });
    for (const DevicePlaceRow& place : places) {
        // Places are stored 1-based: row 1, column 1 lands in arr[0][0].
        const int row = place.row - 1;
        const int col = place.col - 1;
        // A device stored outside the rack has no place in it.
        if (row < 0 || row >= rows || col < 0 || col >= cols)
            continue;
        // When two rows name the same place, the later row overwrites the earlier one.
        QStringList& position = ctx.arr[row][col];
        position[SlotZN] = place.zn;
        position[SlotID] = place.idDev;
        position[SlotNU] = ResultStatus(place.resultNU);
        position[SlotLO] = ResultStatus(place.resultLO);
        position[SlotHI] = ResultStatus(place.resultHI);
        position[SlotKP] = ResultStatus(place.resultKP);
    }

    for (int r = 0; r < rows; ++r) {
        page += QStringLiteral("<tr>") + CrLf;
        for (int c = 0; c < cols; ++c) {
            const QStringList& position = ctx.arr[r][c];
            // Each position gives two ID cells (zone text, then ID) and four status cells. The
            // status loop assumes SlotNU to SlotKP are consecutive in that order.
            appendSection(page, GridTemplate, QStringLiteral("ID cell"), GridSections.IdCell, {position[SlotZN]},
                          regional);
            appendSection(page, GridTemplate, QStringLiteral("ID cell"), GridSections.IdCell, {position[SlotID]},
                          regional);
            for (int slot = SlotNU; slot <= SlotKP; ++slot)
                page += StatusCell(position[slot], regional);
        }
        page += QStringLiteral("</tr>") + CrLf;
    }
    page += GridSections.PageFooter;
    // The grid goes to pane W under the bare stem plus ".htm".
    m_output.publish(ctx.TestFile + QStringLiteral(".htm"), page, regional.codePage, ReportPaneId::W);
}

void BatchReports::BuildDetailReport(int stock, ReportContext& ctx)
{
    if (stock == 0)
        return;
    const RegionalSettings& regional = ctx.regional;
    LoadDetailTemplate(DetailTemplate, regional.codePage);

    QString page = DetailSections.PageHeader + CrLf;
    appendSection(page, DetailTemplate, QStringLiteral("Table header"), DetailSections.TableHeader, {ctx.Model},
                  regional);
    page += CrLf + DetailSections.Header;

    const QList<DeviceDetailRow> details =
        ReportData::read(QStringLiteral("qDeviceDetail"), [&] { return ReportQueries(m_dm).deviceDetails(stock); });
    for (const DeviceDetailRow& d : details) {
        // The share is rounded through float before it becomes a double: 2 of 3 gives 66.66666412…
        // rather than 66.666…67. A numbered count below 1 gives 0 and avoids a division by zero.
        const double percent =
            d.numbered >= 1 ? static_cast<double>(static_cast<float>(d.received * 100.0 / d.numbered)) : 0.0;
        // The eleven arguments are in the order of the Data row pattern's directives. Their kinds
        // must match that pattern's conversions, or formatting throws.
        appendSection(page, DetailTemplate, QStringLiteral("Data row"), DetailSections.DataRow,
                      {d.zn, d.id, d.name, d.gsmLevel, d.powerDiff, d.sats, d.received, d.numbered, percent,
                       d.testTime, d.validPercent},
                      regional);
    }
    page += DetailSections.PageFooter;
    m_output.publish(ctx.TestFile + QStringLiteral("_detail.htm"), page, regional.codePage, ReportPaneId::WD);
}

void BatchReports::BuildTraficReport(int stock, ReportContext& ctx)
{
    if (stock == 0)
        return;
    const RegionalSettings& regional = ctx.regional;
    LoadTraficTemplate(TraficTemplate, regional.codePage);

    QString page = TraficSections.PageHeader + CrLf;
    // The traffic header takes the model and the stock number.
    appendSection(page, TraficTemplate, QStringLiteral("Table header"), TraficSections.TableHeader,
                  {ctx.Model, int32_t(stock)}, regional);
    page += CrLf + TraficSections.Header + CrLf;

    const QList<FloodRow> floods =
        ReportData::read(QStringLiteral("qPSI_TraficTest"), [&] { return ReportQueries(m_dm).floods(stock); });
    for (const FloodRow& f : floods) {
        // The event code is turned into text with the regional settings before it is formatted.
        appendSection(page, TraficTemplate, QStringLiteral("Data row"), TraficSections.DataRow,
                      {f.zn, f.id, f.test, DecodeEventText(f.event, regional), f.count}, regional);
        page += CrLf;
    }
    page += TraficSections.PageFooter;
    m_output.publish(ctx.TestFile + QStringLiteral("_trafic.htm"), page, regional.codePage, ReportPaneId::WT);
}

void BatchReports::BuildSummaryText(int stock, ReportContext& ctx)
{
    if (stock == 0)
        return;
    const QString text = SummaryReport::build(m_dm, stock, ctx);
    // The summary goes through write rather than publish, so it is shown in no pane.
    m_output.write(ctx.TestFile + QStringLiteral("_all.txt"), text, ctx.regional.codePage);
}
