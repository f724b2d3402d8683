/*
 * Runs statements for the storage layer. exec prepares, binds and runs on the caller's query and
 * throws DatabaseError with the server's text; run, scalar and query wrap it on a QSqlQuery of
 * their own. tryExec and the bool run turn the throw into false, for callers that chain steps or
 * read lastError().
 */
#include "storage/sql/sqlexec.h"

#include "storage/sql/databaseerror.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace SqlExec {

int Rows::column(QStringView field) const
{
    // The first field that matches without case wins, so when names repeat the leftmost column is
    // returned.
    for (int c = 0; c < fields.size(); ++c) {
        if (field.compare(fields[c], Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

void exec(QSqlQuery& query, const QString& sql, const SqlParams& params)
{
    // Without values the text is complete: it runs as it is, so a set-up
    // script may hold several statements.
    const bool ok = params.isEmpty() ? query.exec(sql) : query.prepare(sql);
    if (!ok)
        throw DatabaseError(serverText(query.lastError()));
    // Text without parameters was already executed by query.exec(sql), so there is nothing left to
    // bind.
    if (params.isEmpty())
        return;
    params.bind(query, sql);
    if (!query.exec())
        throw DatabaseError(serverText(query.lastError()));
}

bool tryExec(QSqlQuery& query, const QString& sql, const SqlParams& params)
{
    try {
        exec(query, sql, params);
        return true;
    } catch (const DatabaseError&) {
        return false;   // query.lastError() says why
    }
}

void run(QSqlDatabase& db, const QString& sql, const SqlParams& params)
{
    QSqlQuery query(db);
    exec(query, sql, params);
}

QVariant scalar(QSqlDatabase& db, const QString& sql, const SqlParams& params)
{
    QSqlQuery query(db);
    // Forward-only suits a result whose rows are each visited once and lets the driver avoid
    // keeping them for scrolling.
    query.setForwardOnly(true);
    exec(query, sql, params);
    return query.next() ? query.value(0) : QVariant();
}

Rows query(QSqlDatabase& db, const QString& sql, const SqlParams& params)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    exec(query, sql, params);
    Rows result;
    const QSqlRecord record = query.record();
    for (int c = 0; c < record.count(); ++c)
        result.fields << record.fieldName(c);
    while (query.next()) {
        QVariantList row;
        row.reserve(result.fields.size());
        for (int c = 0; c < result.fields.size(); ++c)
            row << query.value(c);
        result.rows << row;
    }
    // next() returns false both at the end and on a failed fetch; this check tells them apart, so
    // a broken read is not taken for a short result.
    if (query.lastError().isValid())
        throw DatabaseError(serverText(query.lastError()));
    return result;
}

bool run(QSqlDatabase& db, const QString& sql, QString* error)
{
    return run(db, sql, SqlParams(), error);
}

bool run(QSqlDatabase& db, const QString& sql, const SqlParams& params, QString* error)
{
    try {
        run(db, sql, params);
        return true;
    } catch (const DatabaseError& e) {
        if (error)
            *error = e.text();
        return false;
    }
}

} // namespace SqlExec
