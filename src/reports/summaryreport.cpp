/*
 * Builds the plain-text summary line by line. The IMEI block is sized by ctx.Rows and ctx.Cols and
 * filled from the qID_IMEI query. Then comes one rack map per phase, read from ctx.arr through the
 * slots of the Phases table. The rack-grid report must have filled ctx.arr first; positions it
 * left out print as NC.
 */
#include "reports/summaryreport.h"

#include "base/datetime.h"
#include "reports/reportcontext.h"
#include "reports/reportdata.h"
#include "storage/datamodule.h"
#include "storage/reportqueries.h"

#include <QStringList>

namespace {

// Width of each IMEI - ID entry; rightJustified pads shorter entries but does not cut a longer
// one.
constexpr int ImeiField = 30;

// A zero date-time of the window shows as 30.12.1899 00:00.
QDateTime orZero(const QDateTime& dateTime)
{
    return dateTime.isValid() ? dateTime : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

struct Phase
{
    const char* title;
    int slot;
};

const Phase Phases[] = {
    {" в нормальных условиях", SlotNU},
    {" при температуре - 30 градусов.", SlotLO},
    {" при температуре + 55 градусов.", SlotHI},
    {" контрольная проверка.", SlotKP},
};

} // namespace

namespace SummaryReport {

QString build(TDM& dm, int stock, const ReportContext& ctx)
{
    const RegionalSettings& regional = ctx.regional;
    // Negative sizes become 0, which gives an empty block and empty rack maps.
    const int rows = std::max(ctx.Rows, 0);
    const int cols = std::max(ctx.Cols, 0);
    const QString heading = QStringLiteral("Отчет по испытаниям терминалов мобильных ") + ctx.Model;

    QList<QList<QString>> imei(rows, QList<QString>(cols));
    const QList<DeviceImeiRow> devices =
        ReportData::read(QStringLiteral("qID_IMEI"), [&] { return ReportQueries(dm).deviceImeis(stock); });
    for (const DeviceImeiRow& device : devices) {
        // A device stored outside the rack has no place in the block.
        if (device.row < 1 || device.row > rows || device.col < 1 || device.col > cols)
            continue;
        // Device rows and columns are 1-based; a second device at the same place replaces the
        // first.
        imei[device.row - 1][device.col - 1] = device.imei + QStringLiteral(" - ") + device.idDev;
    }

    QStringList lines;
    lines << heading + QLatin1Char('.');
    lines << DateTimeText::formatDelphi(QStringLiteral("dd.mm.yyyy"), orZero(ctx.TestDate), regional);
    lines << QStringLiteral("Номер теста ") + QString::number(ctx.TestNo);
    lines << QStringLiteral("IMEI - ID ");
    lines << QString();
    for (const QList<QString>& rackRow : imei) {
        QString line;
        for (const QString& entry : rackRow)
            line += entry.rightJustified(ImeiField, QLatin1Char(' '));
        lines << line;
    }
    lines << QString() << QString();

    // Phase p takes its time window from periods[p] and its results from Phases[p].slot; both hold
    // four entries in the same order.
    for (int p = 0; p < 4; ++p) {
        const StockPeriod& period = ctx.periods[static_cast<size_t>(p)];
        lines << heading + QString::fromUtf8(Phases[p].title);
        lines << DateTimeText::formatDelphi(QStringLiteral("hh:nn"), orZero(period.start), regional)
                     + QLatin1Char('-')
                     + DateTimeText::formatDelphi(QStringLiteral("hh:nn"), orZero(period.end), regional);
        lines << QString();
        for (int r = 0; r < rows; ++r) {
            QString line;
            for (int c = 0; c < cols; ++c) {
                QString zn;
                QString status = QStringLiteral("Empty");
                // A position missing from ctx.arr, or one holding fewer than SlotCount texts,
                // keeps an empty factory number and Empty. For example, with Rows 3 and two rows
                // in ctx.arr, each position of row 3 prints " NC ".
                if (r < ctx.arr.size() && c < ctx.arr[r].size() && ctx.arr[r][c].size() == SlotCount) {
                    zn = ctx.arr[r][c][SlotZN];
                    status = ctx.arr[r][c][Phases[p].slot];
                }
                // Contains rather than equals, so any status text with Empty in it also prints as
                // NC.
                if (status.contains(QLatin1String("Empty")))
                    status = QStringLiteral("NC");
                line += zn + QLatin1Char(' ') + status + QLatin1Char(' ');
            }
            lines << line;
        }
        lines << QString();
    }
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace SummaryReport
