#include "reports/batchreports.h"

#include "base/datetime.h"
#include "base/filenames.h"
#include "device/eventdecode.h"
#include "reports/reportdata.h"
#include "reports/summaryreport.h"
#include "reports/templates.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/dataset.h"
#include "storage/stockstore.h"

#include <QCoreApplication>

namespace {

const QString GridTemplate = QStringLiteral("report_patt.htm");
const QString DetailTemplate = QStringLiteral("report_detail.htm");
const QString TraficTemplate = QStringLiteral("report_trafic.htm");
const QString CrLf = QStringLiteral("\r\n");

} // namespace

BatchReports::BatchReports(TDM& dm, ShowReport show)
    : m_dm(dm)
    , m_output(std::move(show))
    , m_now([] { return QDateTime::currentDateTime(); })
{
}

QString BatchReports::reportStem(const QString& modelText, const QDateTime& now, const RegionalSettings& regional)
{
    // The model name is data: a '/' in it must not stop the reports of its stocks.
    return FileNames::safePart(modelText) + QLatin1Char('_') + DateTimeText::formatDelphi(QStringLiteral("dd_mm_yy_hh_nn"), now, regional);
}

void BatchReports::btReportClick(ReportContext& ctx)
{
    m_output.clearWritten();
    if (ctx.ReportTest == 0)
        return;
    const QString stem = reportStem(ctx.ModelSelectorText, m_now(), ctx.regional);
    // A stem that would leave RESULTS stops the run before anything is written.
    ReportFiles::checkFileName(stem + QStringLiteral("_detail.htm"));
    ctx.TestFile = stem;
    BuildGridReport(ctx.ReportTest, ctx);
    BuildDetailReport(ctx.ReportTest, ctx);
    BuildSummaryText(ctx.ReportTest, ctx);
    BuildTraficReport(ctx.ReportTest, ctx);
}

void BatchReports::GetStockSize(int stock, ReportContext& ctx)
{
    try {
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
    if (ctx.Rows == 0 && ctx.Cols == 0)
        GetStockSize(stock, ctx);
    const int rows = std::max(ctx.Rows, 0);
    const int cols = std::max(ctx.Cols, 0);

    QString page = GridSections.PageHeader;
    appendSection(page, GridTemplate, QStringLiteral("Table header"), GridSections.TableHeader,
                  {int32_t(5 * cols), ctx.Model}, regional);
    page += QStringLiteral("<tr>");
    for (int c = 0; c < cols; ++c)
        page += GridSections.Header;
    page += QStringLiteral("</tr>");

    const QStringList free = {QString(), QString(), QStringLiteral("Empty"), QStringLiteral("Empty"),
                              QStringLiteral("Empty"), QStringLiteral("Empty")};
    ctx.arr = RackTable(rows, QList<QStringList>(cols, free));

    DataSet* q = m_dm.qDeviceRep;
    ReportData::forEachRow(q, QStringLiteral("stock"), stock, [&] {
        const int row = ReportData::integer(q, QStringLiteral("Row")) - 1;
        const int col = ReportData::integer(q, QStringLiteral("Col")) - 1;
        // A device stored outside the rack has no place in it.
        if (row < 0 || row >= rows || col < 0 || col >= cols)
            return;
        QStringList& position = ctx.arr[row][col];
        position[SlotZN] = ReportData::text(q, QStringLiteral("zn"));
        position[SlotID] = ReportData::text(q, QStringLiteral("id_dev"));
        position[SlotNU] = ResultStatus(ReportData::integer(q, QStringLiteral("resultNU")));
        position[SlotLO] = ResultStatus(ReportData::integer(q, QStringLiteral("resultLO")));
        position[SlotHI] = ResultStatus(ReportData::integer(q, QStringLiteral("resultHI")));
        position[SlotKP] = ResultStatus(ReportData::integer(q, QStringLiteral("resultKP")));
    });

    for (int r = 0; r < rows; ++r) {
        page += QStringLiteral("<tr>") + CrLf;
        for (int c = 0; c < cols; ++c) {
            const QStringList& position = ctx.arr[r][c];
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

    DataSet* q = m_dm.qDeviceDetail;
    ReportData::forEachRow(q, QStringLiteral("stock"), stock, [&] {
        const int32_t received = ReportData::integer(q, QStringLiteral("missages_count"));
        const int32_t numbered = ReportData::integer(q, QStringLiteral("all_mess"));
        const double percent =
            numbered >= 1 ? static_cast<double>(static_cast<float>(received * 100.0 / numbered)) : 0.0;
        appendSection(page, DetailTemplate, QStringLiteral("Data row"), DetailSections.DataRow,
                      {ReportData::text(q, QStringLiteral("ZN")), ReportData::text(q, QStringLiteral("id")),
                       ReportData::text(q, QStringLiteral("name")),
                       ReportData::integer(q, QStringLiteral("gsm_level")),
                       ReportData::real(q, QStringLiteral("power_diff")),
                       ReportData::integer(q, QStringLiteral("sats")), received, numbered, percent,
                       ReportData::integer(q, QStringLiteral("test_time")),
                       ReportData::real(q, QStringLiteral("valid_percent"))},
                      regional);
    });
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
    appendSection(page, TraficTemplate, QStringLiteral("Table header"), TraficSections.TableHeader,
                  {ctx.Model, int32_t(stock)}, regional);
    page += CrLf + TraficSections.Header + CrLf;

    DataSet* q = m_dm.qPSI_TraficTest;
    ReportData::forEachRow(q, QStringLiteral("stock"), stock, [&] {
        appendSection(page, TraficTemplate, QStringLiteral("Data row"), TraficSections.DataRow,
                      {ReportData::text(q, QStringLiteral("Zn")), ReportData::text(q, QStringLiteral("ID")),
                       ReportData::text(q, QStringLiteral("test")),
                       DecodeEventText(ReportData::integer(q, QStringLiteral("A_EVENT")), regional),
                       ReportData::integer(q, QStringLiteral("A_COUNT"))},
                      regional);
        page += CrLf;
    });
    page += TraficSections.PageFooter;
    m_output.publish(ctx.TestFile + QStringLiteral("_trafic.htm"), page, regional.codePage, ReportPaneId::WT);
}

void BatchReports::BuildSummaryText(int stock, ReportContext& ctx)
{
    if (stock == 0)
        return;
    const QString text = SummaryReport::build(m_dm, stock, ctx);
    m_output.write(ctx.TestFile + QStringLiteral("_all.txt"), text, ctx.regional.codePage);
}
