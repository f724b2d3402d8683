/*
 * Picks the traffic store for a connection: a PostgreSQL connection gets the server store on that
 * connection, and any other backend gets the SQLite store opened on the connection's file name.
 */
#include "storage/trafficstores.h"

#include "storage/postgres/pgtrafficstore.h"
#include "storage/sql/backend.h"
#include "storage/sqlite/sqlitetrafficstore.h"

#include <QSqlDatabase>

namespace TrafficStores {

std::unique_ptr<TrafficStore> open(const QSqlDatabase& db)
{
    if (Backends::of(db) == Backend::Postgres)
        return std::make_unique<PgTrafficStore>(db);
    return std::make_unique<SqliteTrafficStore>(db.databaseName());
}

} // namespace TrafficStores
