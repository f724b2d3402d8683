#pragma once

#include <QStringList>

// The contract's procedures and table functions as PostgreSQL functions, with
// the helpers that hold the result rules. The rules are those of the embedded
// database (tablefunctions.cpp), written for the server so that any client
// gets the same rows: `select * from PSI_DeviceReport(7)`.
namespace PgFunctions {

// CREATE OR REPLACE statements, in an order that runs on an empty schema.
QStringList definitions();

} // namespace PgFunctions
