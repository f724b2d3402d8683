#pragma once

#include "reports/reportcontext.h"
#include "reports/reportfiles.h"

#include <QDateTime>
#include <QString>
#include <functional>

class TDM;

// The reports of a stock behind "Вывести отчет": rack grid, detail, text
// summary and traffic, written to RESULTS under one stem and shown in the
// panes W, WD and WT. Every failure is thrown as ReportError and ends the run;
// the reports written before it stay written.
class BatchReports final
{
public:
    explicit BatchReports(TDM& dm, ShowReport show = {});

    void setShowReport(ShowReport show) { m_output.setShowReport(std::move(show)); }
    // The clock of the stem (tests).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Runs the four reports of ctx.ReportTest; nothing when it is 0. Sets
    // ctx.TestFile and ctx.arr, and ctx.Rows/Cols when both were 0.
    void btReportClick(ReportContext& ctx);

    // Each does nothing when the stock number is 0.
    void BuildGridReport(int stock, ReportContext& ctx);
    void BuildDetailReport(int stock, ReportContext& ctx);
    void BuildTraficReport(int stock, ReportContext& ctx);
    void BuildSummaryText(int stock, ReportContext& ctx);

    // Rows and Cols of a stock from its devices' largest row and column.
    void GetStockSize(int stock, ReportContext& ctx);

    // The stem of a run: the model selector's text, "_", "dd_mm_yy_hh_nn".
    static QString reportStem(const QString& modelText, const QDateTime& now, const RegionalSettings& regional);

    // Files written by the last action, in order.
    const QStringList& writtenFiles() const { return m_output.written(); }

private:
    QString StatusCell(const QString& status, const RegionalSettings& regional) const;

    TDM& m_dm;
    ReportOutput m_output;
    std::function<QDateTime()> m_now;
};
