#pragma once

#include <QString>
#include <QStringList>

// The contract's procedures and table functions as PostgreSQL functions, with
// the helpers that hold the result rules. The rules are those of the embedded
// database (SqliteFunctions), written for the server so that any client
// gets the same rows: `select * from PSI_DeviceReport(7)`.
namespace PgFunctions {

// CREATE OR REPLACE statements, in an order that runs on an empty schema.
QStringList definitions();

// The call of table function name, reading `:arg` when it takes an argument.
QString select(const QString& name, bool takesArgument);

// The call of the first-pass yield, reading :from and :to as dates (NULL for
// an open end).
QString modelYieldSelect();

} // namespace PgFunctions
