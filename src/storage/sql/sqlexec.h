#pragma once

#include <QString>

class QSqlDatabase;

namespace SqlExec {

// Runs one statement without parameters; false with the server's text in *error
// (when given) if it fails.
bool run(QSqlDatabase& db, const QString& sql, QString* error);

} // namespace SqlExec
