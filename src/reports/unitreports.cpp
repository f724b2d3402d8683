/*
 * Builds three HTML reports for one device, found either by factory number or by identifier. run
 * clears the list of written files, checks two of the file names, then builds the grid, detail and
 * traffic reports in that order. Each build loads its template and reads rows through
 * ReportData::read under a named query. It formats one line per row from the template's sections,
 * wraps the lines in page header, table header, column header and footer, and publishes the page
 * through m_output. The same key and KeyKind choose the query name, the DeviceKey and the header
 * arguments in all three builds.
 */
#include "reports/unitreports.h"

#include "base/datetime.h"
#include "base/filenames.h"
#include "device/eventdecode.h"
#include "reports/reportdata.h"
#include "reports/templates.h"
#include "storage/datamodule.h"
#include "storage/reportqueries.h"

namespace {

const QString GridTemplate = QStringLiteral("report_patt_one_unit.htm");
const QString DetailTemplate = QStringLiteral("report_detail_one_unit.htm");
const QString TraficTemplate = QStringLiteral("report_trafic_one_unit.htm");
const QString CrLf = QStringLiteral("\r\n");

using KeyKind = UnitReports::KeyKind;

// ZN searches by DeviceKey::FactoryNumber; every other kind searches by DeviceKey::Identifier.
DeviceKey deviceKey(KeyKind kind)
{
    return kind == KeyKind::ZN ? DeviceKey::FactoryNumber : DeviceKey::Identifier;
}

// Example: kind ZN with stem "Tests" gives "qTestsByZN", and kind ID gives "qTestsByID".
QString queryName(KeyKind kind, const char* stem)
{
    return QLatin1Char('q') + QLatin1String(stem) + (kind == KeyKind::ZN ? QStringLiteral("ByZN") : QStringLiteral("ByID"));
}

// What the rows say about the device: the values of the last row.
template <typename Row>
DeviceNamesRow namesOf(const QList<Row>& rows)
{
    // Each row is read through its DeviceNamesRow part. An empty list yields default names, so the
    // table header still renders, with an empty model and counterpart.
    return rows.isEmpty() ? DeviceNamesRow() : static_cast<const DeviceNamesRow&>(rows.constLast());
}

// Table header arguments: model, factory number, identifier.
PatternArgs headerArgs(const DeviceNamesRow& names, const QString& key, KeyKind kind)
{
    // The typed key fills the slot of its own kind and the database's counterpart fills the other
    // slot: ZN gives model, key, counterpart; ID gives model, counterpart, key.
    if (kind == KeyKind::ZN)
        return {names.model, key, names.counterpart};
    return {names.model, names.counterpart, key};
}

// Held with single precision, as the figures are computed.
double single(double value)
{
    // Rounds through float, so 0.1 becomes 0.10000000149011612 and the printed figures match
    // values held in single precision.
    return static_cast<double>(static_cast<float>(value));
}

QDateTime orZero(const QDateTime& dateTime)
{
    // An invalid date time is replaced by a fixed date at midnight, so formatDelphi always gets a
    // valid value.
    return dateTime.isValid() ? dateTime : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

} // namespace

// Returns the section text unformatted; the grid appends it to the row as it is.
QString ResultCell(int code)
{
    switch (code) {
    case 1: return GridSections.OkCell;
    case 0: return GridSections.FailCell;
    case 2: return GridSections.TraficCell;
    default: return GridSections.EmptyCell;
    }
}

UnitReports::UnitReports(TDM& dm, ShowReport show)
    : m_dm(dm)
    , m_output(std::move(show))
{
}

void UnitReports::BitBtn2Click(const QString& key, const ReportContext& ctx)
{
    run(key, KeyKind::ZN, ctx);
}

void UnitReports::BitBtn3Click(const QString& key, const ReportContext& ctx)
{
    run(key, KeyKind::ID, ctx);
}

void UnitReports::run(const QString& key, KeyKind kind, const ReportContext& ctx)
{
    // Cleared first, so writtenFiles lists only this action's files, even when a later build
    // throws.
    m_output.clearWritten();
    // The key names the files; one that would leave RESULTS stops before anything is written.
    ReportFiles::checkFileName(key + QStringLiteral("_detail.htm"));
    // The traffic file is named from ctx.TestFile, not from the key, so its name is checked on its
    // own.
    ReportFiles::checkFileName(ctx.TestFile + QStringLiteral("one_unit_trafic.htm"));
    // A ReportError from the detail or traffic build leaves the files published before it in
    // place.
    BuildUnitGridReport(key, kind, ctx);
    BuildUnitDetailReport(key, kind, ctx);
    BuildUnitTraficReport(key, kind, ctx);
}

void UnitReports::BuildUnitGridReport(const QString& key, KeyKind kind, const ReportContext& ctx)
{
    const RegionalSettings& regional = ctx.regional;
    LoadGridTemplate(GridTemplate, regional.codePage);

    const QList<UnitTestRow> tests = ReportData::read(
        queryName(kind, "Tests"), [&] { return ReportQueries(m_dm).unitTests(deviceKey(kind), key); });
    QString lines;
    // One table row per test: the stock cell from the template, the formatted creation time, then
    // four phase result cells from ResultCell.
    for (const UnitTestRow& t : tests) {
        lines += QStringLiteral("<tr>");
        appendSection(lines, GridTemplate, QStringLiteral("ID cell"), GridSections.IdCell, {t.stock}, regional);
        const QString when =
            DateTimeText::formatDelphi(QStringLiteral("dd.mm.yyyy hh:nn:ss"), orZero(t.created), regional);
        // Only the date text is HTML-escaped; the result cells are template text and are appended
        // unescaped.
        lines += formatPattern(QStringLiteral("<td>%s</td>"), {when}, regional, TextArgs::HtmlEscaped);
        lines += ResultCell(t.resultNU);
        lines += ResultCell(t.resultLO);
        lines += ResultCell(t.resultHI);
        lines += ResultCell(t.resultKP);
        lines += QStringLiteral("</tr>");
    }

    // The table header takes its model and counterpart from the last test row.
    QString page = GridSections.PageHeader;
    appendSection(page, GridTemplate, QStringLiteral("Table header"), GridSections.TableHeader,
                  headerArgs(namesOf(tests), key, kind), regional);
    page += GridSections.Header + lines + GridSections.PageFooter;
    m_output.publish(key + QStringLiteral(".htm"), page, regional.codePage, ReportPaneId::W);
}

void UnitReports::BuildUnitDetailReport(const QString& key, KeyKind kind, const ReportContext& ctx)
{
    const RegionalSettings& regional = ctx.regional;
    LoadDetailTemplate(DetailTemplate, regional.codePage);

    const QList<UnitDetailRow> details = ReportData::read(
        queryName(kind, "Details"), [&] { return ReportQueries(m_dm).unitDetails(deviceKey(kind), key); });
    // Read once, because the names feed both the table header and, for an identifier search, the
    // file name.
    const DeviceNamesRow names = namesOf(details);
    QString lines;
    for (const UnitDetailRow& d : details) {
        lines += QStringLiteral("<tr>");
        // Both floating figures pass through single() before they are formatted.
        appendSection(lines, DetailTemplate, QStringLiteral("Data row"), DetailSections.DataRow,
                      {d.stock, d.phase, d.gsm, single(d.powerDiff), d.sats, d.received, d.numbered,
                       single(d.validPercent), d.testTime},
                      regional);
        lines += QStringLiteral("</tr>");
    }

    QString page = DetailSections.PageHeader;
    appendSection(page, DetailTemplate, QStringLiteral("Table header"), DetailSections.TableHeader,
                  headerArgs(names, key, kind), regional);
    page += DetailSections.Header + lines + DetailSections.PageFooter;
    // The operator's key was checked; a factory number from the database is data.
    const QString name =
        (kind == KeyKind::ZN ? key : FileNames::safePart(names.counterpart)) + QStringLiteral("_detail.htm");
    m_output.publish(name, page, regional.codePage, ReportPaneId::WD);
}

void UnitReports::BuildUnitTraficReport(const QString& key, KeyKind kind, const ReportContext& ctx)
{
    const RegionalSettings& regional = ctx.regional;
    LoadTraficTemplate(TraficTemplate, regional.codePage);

    const QList<UnitEventRow> events = ReportData::read(
        queryName(kind, "Events"), [&] { return ReportQueries(m_dm).unitEvents(deviceKey(kind), key); });
    QString lines;
    // Rows are separated by CrLf rather than wrapped in tr tags. DecodeEventText turns the event
    // value into text with the regional settings.
    for (const UnitEventRow& e : events) {
        appendSection(lines, TraficTemplate, QStringLiteral("Data row"), TraficSections.DataRow,
                      {e.stock, e.test, DecodeEventText(e.event, regional), e.count}, regional);
        lines += CrLf;
    }

    QString page = TraficSections.PageHeader + CrLf;
    appendSection(page, TraficTemplate, QStringLiteral("Table header"), TraficSections.TableHeader,
                  headerArgs(namesOf(events), key, kind), regional);
    page += CrLf + TraficSections.Header + CrLf + lines + TraficSections.PageFooter;
    // The name depends only on ctx.TestFile, so the traffic reports of every device under one
    // TestFile get the same file name.
    m_output.publish(ctx.TestFile + QStringLiteral("one_unit_trafic.htm"), page, regional.codePage,
                     ReportPaneId::WT);
}
