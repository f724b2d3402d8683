#pragma once

#include "storage/sql/sqlparams.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlQuery;

// The one statement runner of the storage layer. Every value reaches the
// server bound to a named placeholder (":name", see SqlParams); none is ever
// joined into the statement's text. A failure throws DatabaseError carrying
// the server's own text (see databaseerror.h).
namespace SqlExec {

// A whole result read into memory: the field names and the rows, by position.
struct Rows
{
    QStringList fields;
    QList<QVariantList> rows;

    qsizetype size() const { return rows.size(); }
    bool isEmpty() const { return rows.isEmpty(); }
    int column(QStringView field) const;   // matched without case; -1 when absent
};

// Prepares sql on query, binds its placeholders from params and runs it; the
// caller reads the result (or lastInsertId) from query. Without params the
// text runs as it is (a set-up script may hold several statements).
void exec(QSqlQuery& query, const QString& sql, const SqlParams& params = {});

// The same for a query handed on to be read row by row: false when it failed,
// query keeping the reason in lastError().
bool tryExec(QSqlQuery& query, const QString& sql, const SqlParams& params);

// Runs a statement whose result is not read.
void run(QSqlDatabase& db, const QString& sql, const SqlParams& params = {});
// The first field of the first row; null when there is no row.
QVariant scalar(QSqlDatabase& db, const QString& sql, const SqlParams& params = {});
// Every row.
Rows query(QSqlDatabase& db, const QString& sql, const SqlParams& params = {});

// For the steps of a connection's set-up, which chain with &&: false with the
// server's text in *error (when given) instead of a throw.
bool run(QSqlDatabase& db, const QString& sql, QString* error);
bool run(QSqlDatabase& db, const QString& sql, const SqlParams& params, QString* error);

} // namespace SqlExec
