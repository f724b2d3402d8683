#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;

// The table functions that compute test results, as every backend holds them
// (SqliteFunctions, PgFunctions). Each reads one argument `:arg`, bound as the
// caller has it:
//   PSI_DeviceReport, PSI_Tests_Details, PSI_GetFlood_Devices   the stock id
//   TestsByZN, DetailsByZN, EventsByZN                           a factory number
//   TestsByID, DetailsByID, EventsByID                           a device identifier
//   GetTestsByModel                                              none
// PSI_Tests_Details yields the phase type as `testid`; its phase name comes from
// joining PSI_TestTypes on it. `dts` of TestsBy* is the stock's creation time
// as stored (SqlTime text).
namespace TableFunctions {

QStringList names();

// Whether name is one of them, matched without case.
bool exists(const QString& name);

// What a function's `:arg` is; None for GetTestsByModel and unknown names.
enum class Argument { None, Stock, FactoryNumber, DeviceId };
Argument argument(const QString& name);

// Prepares and runs a function on the backend of db, forward only; arg is bound
// when the function takes one. On failure the query is inactive and lastError()
// holds the reason; an unknown name gives an inactive query with no error.
QSqlQuery run(const QSqlDatabase& db, const QString& name, const QVariant& arg = {});

} // namespace TableFunctions
