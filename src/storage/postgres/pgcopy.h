#pragma once

#include "storage/sql/trafficstore.h"

#include <QSqlDatabase>
#include <QStringList>

#include <span>

// Traffic rows to a PostgreSQL server with COPY ... FROM STDIN on the libpq
// connection under a QPSQL connection: one statement for a whole batch, so
// the server parses no SQL per row and the sums triggers run once per batch.
namespace PgCopy {

// In one transaction the rows to PSI_TRAFFIC and newIds (devices not yet in
// OBJECTS, as far as the caller knows) to OBJECTS; rows of a spool (origin
// set) that the server already has are left out, and each spool's mark moves
// to its last row, in the same transaction. Refused: the server refused the
// batch for the values of its rows (SQLSTATE class 22, data exception, or 23,
// integrity constraint); Unreachable: any other failure, the link gone among
// them (or db is no open QPSQL connection). Nothing of a batch not Stored stays.
TrafficStore::Result writeTraffic(QSqlDatabase& db, std::span<const TrafficRow* const> rows, const QStringList& newIds);

} // namespace PgCopy
