#include "reports/reportcontext.h"

#include "storage/stockstore.h"

ReportContext storedStockContext(const StoredStock& stored, const RegionalSettings& regional)
{
    ReportContext ctx;
    ctx.regional = regional;
    ctx.ReportTest = stored.id;
    ctx.TestNo = stored.id;
    ctx.Model = stored.modelName;
    ctx.ModelSelectorText = stored.modelName;
    ctx.Rows = stored.rows;
    ctx.Cols = stored.cols;
    ctx.TestDate = stored.dt;
    for (size_t i = 0; i < ctx.periods.size(); ++i)
        ctx.periods[i] = {stored.periods[i].start, stored.periods[i].end};
    return ctx;
}
