#pragma once

#include <QString>

// The result functions of the embedded database as parameterised SELECT
// statements that compute test results from the traffic (the sums kept in
// PSI_TRAFFIC_SUMS, PSI_TRAFFIC where those may be off) with the thresholds of
// PSI_Criteria. Their names, arguments and columns are those of TableFunctions
// and ModelYield; a server holds the same functions itself (PgFunctions).
namespace SqliteFunctions {

// The statement of a table function, its name matched without case; it reads
// `:arg` as TableFunctions::argument tells. Empty for an unknown name.
QString select(const QString& name);

// The first-pass yield; it reads :from and :to, 'yyyy-MM-dd' texts or NULL
// for an open end.
QString modelYieldSelect();

} // namespace SqliteFunctions
