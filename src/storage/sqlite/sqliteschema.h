#pragma once

#include <QString>

class QSqlDatabase;

// The embedded database's schema, versioned by PRAGMA user_version.
namespace Schema {

inline constexpr int Version = 4;

// Switches the file to WAL and brings the schema up to Version in one
// transaction (rolled back on any error). A file of a newer version is refused.
bool ensure(QSqlDatabase& db, QString* error);

int version(QSqlDatabase& db);

} // namespace Schema
