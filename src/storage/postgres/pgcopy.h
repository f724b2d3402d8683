#pragma once

#include "storage/traffic/trafficrecorder.h"

#include <QSqlDatabase>
#include <QStringList>

#include <span>

// Traffic rows to a PostgreSQL server with COPY ... FROM STDIN on the libpq
// connection under a QPSQL connection: one statement for a whole batch, so
// the server parses no SQL per row and the sums triggers run once per batch.
namespace PgCopy {

enum class Outcome { Stored, Refused, Unreachable };

struct Result
{
    Outcome outcome = Outcome::Stored;
    QString error;      // the server's words, or the link's trouble
    QString sqlState;   // the server's code of a refusal, such as 23502
};

// In one transaction the rows to PSI_TRAFFIC and newIds (devices not yet in
// OBJECTS, as far as the caller knows) to OBJECTS. Refused: the server
// answered with an error and nothing of the batch stays; Unreachable: the link
// is gone (or db is no open QPSQL connection) and the caller reconnects.
Result writeTraffic(QSqlDatabase& db, std::span<const TrafficRow* const> rows, const QStringList& newIds);

} // namespace PgCopy
