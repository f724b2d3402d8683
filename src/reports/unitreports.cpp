#include "reports/unitreports.h"

#include "base/datetime.h"
#include "base/filenames.h"
#include "device/eventdecode.h"
#include "reports/reportdata.h"
#include "reports/templates.h"
#include "storage/datamodule.h"
#include "storage/dataset.h"

namespace {

const QString GridTemplate = QStringLiteral("report_patt_one_unit.htm");
const QString DetailTemplate = QStringLiteral("report_detail_one_unit.htm");
const QString TraficTemplate = QStringLiteral("report_trafic_one_unit.htm");
const QString CrLf = QStringLiteral("\r\n");

using KeyKind = UnitReports::KeyKind;

QString keyParam(KeyKind kind)
{
    return kind == KeyKind::ZN ? QStringLiteral("zn") : QStringLiteral("id");
}

// What the rows say about the device: the values of the last row.
struct DeviceNames
{
    QString model;
    QString counterpart;

    void read(const DataSet* q, const QString& counterpartField)
    {
        model = ReportData::text(q, QStringLiteral("model"));
        counterpart = ReportData::text(q, counterpartField);
    }

    // Table header arguments: model, factory number, identifier.
    PatternArgs headerArgs(const QString& key, KeyKind kind) const
    {
        if (kind == KeyKind::ZN)
            return {model, key, counterpart};
        return {model, counterpart, key};
    }
};

QDateTime orZero(const QDateTime& dateTime)
{
    return dateTime.isValid() ? dateTime : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

} // namespace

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
    m_output.clearWritten();
    // The key names the files; one that would leave RESULTS stops before anything is written.
    ReportFiles::checkFileName(key + QStringLiteral("_detail.htm"));
    ReportFiles::checkFileName(ctx.TestFile + QStringLiteral("one_unit_trafic.htm"));
    BuildUnitGridReport(key, kind, ctx);
    BuildUnitDetailReport(key, kind, ctx);
    BuildUnitTraficReport(key, kind, ctx);
}

void UnitReports::BuildUnitGridReport(const QString& key, KeyKind kind, const ReportContext& ctx)
{
    const RegionalSettings& regional = ctx.regional;
    LoadGridTemplate(GridTemplate, regional.codePage);

    DataSet* q = kind == KeyKind::ZN ? m_dm.qTestsByZN : m_dm.qTestsByID;
    const QString counterpartField = kind == KeyKind::ZN ? QStringLiteral("dev_id") : QStringLiteral("zn");
    DeviceNames names;
    QString lines;
    ReportData::forEachRow(q, keyParam(kind), key, [&] {
        names.read(q, counterpartField);
        lines += QStringLiteral("<tr>");
        appendSection(lines, GridTemplate, QStringLiteral("ID cell"), GridSections.IdCell,
                      {ReportData::text(q, QStringLiteral("stk"))}, regional);
        const QString when = DateTimeText::formatDelphi(QStringLiteral("dd.mm.yyyy hh:nn:ss"),
                                                        orZero(ReportData::dateTime(q, QStringLiteral("dts"))), regional);
        lines += formatPattern(QStringLiteral("<td>%s</td>"), {when}, regional, TextArgs::HtmlEscaped);
        lines += ResultCell(ReportData::integer(q, QStringLiteral("rNU")));
        lines += ResultCell(ReportData::integer(q, QStringLiteral("rLo")));
        lines += ResultCell(ReportData::integer(q, QStringLiteral("rHi")));
        lines += ResultCell(ReportData::integer(q, QStringLiteral("rKP")));
        lines += QStringLiteral("</tr>");
    });

    QString page = GridSections.PageHeader;
    appendSection(page, GridTemplate, QStringLiteral("Table header"), GridSections.TableHeader,
                  names.headerArgs(key, kind), regional);
    page += GridSections.Header + lines + GridSections.PageFooter;
    m_output.publish(key + QStringLiteral(".htm"), page, regional.codePage, ReportPaneId::W);
}

void UnitReports::BuildUnitDetailReport(const QString& key, KeyKind kind, const ReportContext& ctx)
{
    const RegionalSettings& regional = ctx.regional;
    LoadDetailTemplate(DetailTemplate, regional.codePage);

    DataSet* q = kind == KeyKind::ZN ? m_dm.qDetailsByZN : m_dm.qDetailsByID;
    const QString counterpartField = kind == KeyKind::ZN ? QStringLiteral("dev_id") : QStringLiteral("zn");
    const QString param = kind == KeyKind::ZN ? QStringLiteral("ZN") : QStringLiteral("id");
    DeviceNames names;
    QString lines;
    ReportData::forEachRow(q, param, key, [&] {
        names.read(q, counterpartField);
        lines += QStringLiteral("<tr>");
        appendSection(
            lines, DetailTemplate, QStringLiteral("Data row"), DetailSections.DataRow,
            {ReportData::text(q, QStringLiteral("stk")), ReportData::text(q, QStringLiteral("tname")),
             ReportData::text(q, QStringLiteral("gsm")), ReportData::single(q, QStringLiteral("dif")),
             ReportData::text(q, QStringLiteral("sats")), ReportData::text(q, QStringLiteral("vmes")),
             ReportData::text(q, QStringLiteral("allmes")), ReportData::single(q, QStringLiteral("vp")),
             ReportData::text(q, QStringLiteral("tt"))},
            regional);
        lines += QStringLiteral("</tr>");
    });

    QString page = DetailSections.PageHeader;
    appendSection(page, DetailTemplate, QStringLiteral("Table header"), DetailSections.TableHeader,
                  names.headerArgs(key, kind), regional);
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

    DataSet* q = kind == KeyKind::ZN ? m_dm.qEventsByZN : m_dm.qEventsByID;
    const QString counterpartField = kind == KeyKind::ZN ? QStringLiteral("id") : QStringLiteral("zn");
    DeviceNames names;
    QString lines;
    ReportData::forEachRow(q, keyParam(kind), key, [&] {
        names.read(q, counterpartField);
        appendSection(lines, TraficTemplate, QStringLiteral("Data row"), TraficSections.DataRow,
                      {ReportData::integer(q, QStringLiteral("stk")), ReportData::text(q, QStringLiteral("test")),
                       DecodeEventText(ReportData::integer(q, QStringLiteral("ev")), regional),
                       ReportData::integer(q, QStringLiteral("cnt"))},
                      regional);
        lines += CrLf;
    });

    QString page = TraficSections.PageHeader + CrLf;
    appendSection(page, TraficTemplate, QStringLiteral("Table header"), TraficSections.TableHeader,
                  names.headerArgs(key, kind), regional);
    page += CrLf + TraficSections.Header + CrLf + lines + TraficSections.PageFooter;
    m_output.publish(ctx.TestFile + QStringLiteral("one_unit_trafic.htm"), page, regional.codePage,
                     ReportPaneId::WT);
}
