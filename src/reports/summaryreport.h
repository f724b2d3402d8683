#pragma once

#include <QString>

class TDM;
struct ReportContext;

// The plain-text summary of a stock: heading, the rack with each device's IMEI
// and identifier, and for each phase its time window and a rack map of factory
// numbers with their results. Reads ctx.arr as the rack-grid report left it.
namespace SummaryReport {

// The lines joined by CR LF, without the final line end. Throws ReportError.
QString build(TDM& dm, int stock, const ReportContext& ctx);

} // namespace SummaryReport
