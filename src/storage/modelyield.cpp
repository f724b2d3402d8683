#include "storage/modelyield.h"

#include "storage/sql/backend.h"
#include "storage/sql/sqlexec.h"
#include "storage/postgres/pgfunctions.h"
#include "storage/sqlite/sqlitefunctions.h"

#include <QSqlDatabase>
#include <QVariant>

namespace {

QVariant dateArgument(const QDate& date)
{
    return date.isValid() ? QVariant(date.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant(QMetaType(QMetaType::QString));
}

} // namespace

namespace ModelYield {

QSqlQuery run(const QSqlDatabase& db, const QDate& from, const QDate& to)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString sql = Backends::of(db) == Backend::Postgres ? PgFunctions::modelYieldSelect()
                                                              : SqliteFunctions::modelYieldSelect();
    SqlExec::tryExec(query, sql, {{QStringLiteral("from"), dateArgument(from)}, {QStringLiteral("to"), dateArgument(to)}});
    return query;
}

} // namespace ModelYield
