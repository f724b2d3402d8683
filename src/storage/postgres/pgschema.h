#pragma once

#include <QString>

class QSqlDatabase;

// The schema of a PostgreSQL server database shared by several workstations:
// the contract's tables, procedures and table functions, versioned in the table
// orvek_schema. Names are unquoted, so they resolve without regard to case.
namespace PgSchema {

inline constexpr int Version = 6;

// The version the database holds: 0 when it has no schema of ours, -1 when it
// cannot be read.
int version(QSqlDatabase& db, QString* error);

// Creates or upgrades the schema up to Version, each step in one transaction
// that is rolled back on any error. A newer schema is refused.
bool upgrade(QSqlDatabase& db, QString* error);

// Whether a workstation can work on the database as it is; says why not.
bool check(QSqlDatabase& db, QString* error);

} // namespace PgSchema
