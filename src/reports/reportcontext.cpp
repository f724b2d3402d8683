/*
 * Builds the report state that loading a saved stock leaves: storedStockContext sets the stock
 * numbers, selector text and regional settings, then takeStoredStock copies model, size, creation
 * time and phases.
 */
#include "reports/reportcontext.h"

#include "storage/stockstore.h"

ReportContext storedStockContext(const StoredStock& stored, const RegionalSettings& regional)
{
    ReportContext ctx;
    ctx.regional = regional;
    ctx.ReportTest = stored.id;
    ctx.TestNo = stored.id;
    ctx.ModelSelectorText = stored.modelName;
    ctx.takeStoredStock(stored);
    return ctx;
}

void ReportContext::takeStoredStock(const StoredStock& stored)
{
    Model = stored.modelName;
    Rows = stored.rows;
    Cols = stored.cols;
    TestDate = stored.dt;
    periods = stored.periods;
}
