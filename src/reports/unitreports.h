#pragma once

#include "reports/reportcontext.h"
#include "reports/reportfiles.h"

#include <QString>

class TDM;

// The three reports of one device across every stock that held it, found by
// its factory number ("Найти по заводскому №") or its identifier ("Найти по  id"):
// test results (pane W), detail (WD) and traffic events (WT). Failures are
// thrown as ReportError; reports written before one stay written.
class UnitReports final
{
public:
    enum class KeyKind { ZN, ID };

    explicit UnitReports(TDM& dm, ShowReport show = {});

    void setShowReport(ShowReport show) { m_output.setShowReport(std::move(show)); }

    // The key exactly as typed; ctx supplies TestFile and the regional settings.
    void BitBtn2Click(const QString& key, const ReportContext& ctx);   // by factory number
    void BitBtn3Click(const QString& key, const ReportContext& ctx);   // by identifier
    void run(const QString& key, KeyKind kind, const ReportContext& ctx);

    void BuildUnitGridReport(const QString& key, KeyKind kind, const ReportContext& ctx);
    void BuildUnitDetailReport(const QString& key, KeyKind kind, const ReportContext& ctx);
    void BuildUnitTraficReport(const QString& key, KeyKind kind, const ReportContext& ctx);

    // Files written by the last action, in order.
    const QStringList& writtenFiles() const { return m_output.written(); }

private:
    TDM& m_dm;
    ReportOutput m_output;
};

// Phase result code to its unformatted cell of GridSections: 1 OK, 0 Fail,
// 2 Trafic, -1 and any other code Empty.
QString ResultCell(int code);
