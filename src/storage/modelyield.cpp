/*
 * Chooses the yield statement for the connection's backend, PostgreSQL or else SQLite, and binds
 * the period ends as :from and :to. run and rows share that statement: run hands back the raw
 * forward-only query, and rows reads it whole into ModelYieldRow values.
 */
#include "storage/modelyield.h"

#include "storage/sql/backend.h"
#include "storage/sql/sqlexec.h"
#include "storage/sql/sqlrow.h"
#include "storage/postgres/pgfunctions.h"
#include "storage/sqlite/sqlitefunctions.h"

#include <QSqlDatabase>
#include <QVariant>

namespace {

QVariant dateArgument(const QDate& date)
{
    // A valid date becomes yyyy-MM-dd text; an invalid one binds a typed null string, which stands
    // for an open end.
    return date.isValid() ? QVariant(date.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant(QMetaType(QMetaType::QString));
}

QString statement(const QSqlDatabase& db)
{
    return Backends::of(db) == Backend::Postgres ? PgFunctions::modelYieldSelect()
                                                 : SqliteFunctions::modelYieldSelect();
}

SqlParams arguments(const QDate& from, const QDate& to)
{
    return {{QStringLiteral("from"), dateArgument(from)}, {QStringLiteral("to"), dateArgument(to)}};
}

} // namespace

namespace ModelYield {

QSqlQuery run(const QSqlDatabase& db, const QDate& from, const QDate& to)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Failure is left in the query's lastError rather than thrown.
    SqlExec::tryExec(query, statement(db), arguments(from, to));
    return query;
}

QList<ModelYieldRow> rows(const QSqlDatabase& db, const QDate& from, const QDate& to)
{
    QSqlDatabase connection = db;
    return readRows<ModelYieldRow>(SqlExec::query(connection, statement(db), arguments(from, to)), [](const SqlRow& r) {
        const QVariant share = r.value(u"yield");
        // A null yield stays null and any other value becomes a double; the counts are read as
        // 64-bit integers.
        return ModelYieldRow{r.text(u"model"), r.value(u"first_d").toLongLong(), r.value(u"first_good").toLongLong(),
                             share.isNull() ? QVariant() : QVariant(share.toDouble())};
    });
}

} // namespace ModelYield
