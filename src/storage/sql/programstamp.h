#pragma once

#include "storage/sql/sqlparams.h"

#include <QString>

class QSqlDatabase;

// Every database and traffic spool keeps, in its table orvek_writers, each
// version of the programs that wrote to it, with the first and the last time
// it did: which workstation made a file, and whether an older one still writes
// to it, can be read from the file itself. The schema's own version is kept
// apart (PRAGMA user_version, orvek_schema). The table is made by the schema
// of each kind of file (the same text for SQLite and PostgreSQL).
namespace ProgramStamp {

QString createStatement();

// Records this program's version as writing now: the statement, and the
// values of its placeholders (:version, :first_written, :last_written).
QString recordStatement();
SqlParams recordParams();

// The record on a database connection whose schema has the table. False with
// *error when it fails.
bool record(QSqlDatabase& db, QString* error);

} // namespace ProgramStamp
