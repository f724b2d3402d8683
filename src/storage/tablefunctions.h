#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;

// The table functions of the embedded database: parameterised SELECT statements
// that compute test results from the traffic (the sums kept in PSI_TRAFFIC_SUMS,
// PSI_TRAFFIC where those may be off) with the thresholds of PSI_Criteria.
// Each statement reads one named parameter `:arg`, bound as the caller has it:
//   PSI_DeviceReport, PSI_Tests_Details, PSI_GetFlood_Devices   the stock id
//   TestsByZN, DetailsByZN, EventsByZN                           a factory number
//   TestsByID, DetailsByID, EventsByID                           a device identifier
//   GetTestsByModel                                              none
// PSI_Tests_Details yields the phase type as `testid`; its phase name comes from
// joining PSI_TestTypes on it, as the server statement does. `dts` of TestsBy*
// is the stock's creation time as stored (SqlTime text).
namespace TableFunctions {

QStringList names();

// The statement of a function, its name matched without case; empty when unknown.
QString sqliteSelect(const QString& name);

// What a function's `:arg` is; None for GetTestsByModel and unknown names.
enum class Argument { None, Stock, FactoryNumber, DeviceId };
Argument argument(const QString& name);

// The WITH chain of the result rules over every device of every stock that is
// not deleted, for statements of their own: they go on with ",name AS (...)"
// steps or a SELECT, and may read its `results` and `devices` steps.
QString allDevicesResultRules();

// Prepares and runs a function, forward only; arg is bound when the function
// takes one. On failure the query is inactive and lastError() holds the reason;
// an unknown name gives an inactive query with no error.
QSqlQuery run(const QSqlDatabase& db, const QString& name, const QVariant& arg = {});

} // namespace TableFunctions
