/*
 * Maps a connection string or an open connection to its backend, and a backend to the Qt driver
 * name for addDatabase; only the PostgreSQL driver name counts as a server.
 */
#include "storage/sql/backend.h"

#include "base/connectionstring.h"

#include <QSqlDatabase>

namespace {

constexpr const char* SqliteDriver = "QSQLITE";
constexpr const char* PostgresDriver = "QPSQL";

} // namespace

namespace Backends {

Backend of(const ConnectionString& cs)
{
    return cs.isEmbedded() ? Backend::Sqlite : Backend::Postgres;
}

Backend of(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String(PostgresDriver) ? Backend::Postgres : Backend::Sqlite;
}

QString driver(Backend backend)
{
    return QLatin1String(backend == Backend::Postgres ? PostgresDriver : SqliteDriver);
}

} // namespace Backends
