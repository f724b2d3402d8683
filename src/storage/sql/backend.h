#pragma once

#include <QString>

class ConnectionString;
class QSqlDatabase;

// Which database the workstation speaks to: the embedded SQLite file or a
// PostgreSQL server. The one answer to that question in the storage layer:
// asked of a connection string before connecting, or of an open connection.
enum class Backend { Sqlite, Postgres };

namespace Backends {

// Empty, or Provider=SQLite: the embedded database; any other provider names a
// server (the data module refuses a provider it does not know).
Backend of(const ConnectionString& cs);

// The backend of a connection, by its driver: the one place that maps Qt's
// driver names to backends. Anything but the server is taken as embedded.
Backend of(const QSqlDatabase& db);

// The Qt driver of a backend, for QSqlDatabase::addDatabase.
QString driver(Backend backend);

} // namespace Backends
