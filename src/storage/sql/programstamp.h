#pragma once

#include <QString>

class QSqlDatabase;

// Every database and traffic spool keeps, in its table orvek_writers, each
// version of the programs that wrote to it, with the first and the last time
// it did: which workstation made a file, and whether an older one still writes
// to it, can be read from the file itself. The schema's own version is kept
// apart (PRAGMA user_version, orvek_schema).
namespace ProgramStamp {

// The table, made when missing (the same text for SQLite and PostgreSQL).
QString createStatement();

// Records this program's version as writing now: one statement with literals,
// for callers without bound parameters.
QString recordStatement();

// Both statements on a database connection. False with *error when either fails.
bool record(QSqlDatabase& db, QString* error);

} // namespace ProgramStamp
