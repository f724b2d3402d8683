/*
 * Keeps a fixed table of named table functions with the kind of argument each takes, and runs one
 * on the database's backend. find scans that table without regard to case and serves exists,
 * argument and run; run passes the entry's own spelling to the Postgres or SQLite statement
 * builder.
 */
#include "storage/tablefunctions.h"

#include "storage/sql/backend.h"
#include "storage/sql/sqlexec.h"
#include "storage/postgres/pgfunctions.h"
#include "storage/sqlite/sqlitefunctions.h"

#include <QSqlDatabase>

namespace {

using TableFunctions::Argument;

struct Function
{
    const char* name;
    Argument argument;
};

// names() lists these in this order.
constexpr Function Functions[] = {
    {"PSI_DeviceReport", Argument::Stock},
    {"PSI_Tests_Details", Argument::Stock},
    {"PSI_GetFlood_Devices", Argument::Stock},
    {"TestsByZN", Argument::FactoryNumber},
    {"DetailsByZN", Argument::FactoryNumber},
    {"EventsByZN", Argument::FactoryNumber},
    {"TestsByID", Argument::DeviceId},
    {"DetailsByID", Argument::DeviceId},
    {"EventsByID", Argument::DeviceId},
    {"GetTestsByModel", Argument::None},
};

const Function* find(const QString& name)
{
    for (const Function& function : Functions) {
        // Lower-case "testsbyzn" finds TestsByZN here.
        if (name.compare(QLatin1String(function.name), Qt::CaseInsensitive) == 0)
            return &function;
    }
    return nullptr;
}

} // namespace

namespace TableFunctions {

QStringList names()
{
    QStringList list;
    for (const Function& function : Functions)
        list.append(QString::fromLatin1(function.name));
    return list;
}

bool exists(const QString& name)
{
    return find(name) != nullptr;
}

Argument argument(const QString& name)
{
    const Function* function = find(name);
    return function ? function->argument : Argument::None;
}

QSqlQuery run(const QSqlDatabase& db, const QString& name, const QVariant& arg)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const Function* function = find(name);
    if (!function)
        return query;
    // The table's spelling goes to the builders, whatever case the caller used.
    const QString canonical = QString::fromLatin1(function->name);
    const QString sql = Backends::of(db) == Backend::Postgres
        ? PgFunctions::select(canonical, function->argument != Argument::None)
        : SqliteFunctions::select(canonical);
    // An empty statement leaves the query unexecuted and returns it as it is.
    if (sql.isEmpty())
        return query;
    SqlParams params;
    // A function without an argument ignores arg, so GetTestsByModel binds nothing.
    if (function->argument != Argument::None)
        params.set(QStringLiteral("arg"), arg);
    SqlExec::tryExec(query, sql, params);
    return query;
}

} // namespace TableFunctions
