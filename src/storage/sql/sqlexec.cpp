#include "storage/sql/sqlexec.h"

#include "storage/sql/databaseerror.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace SqlExec {

bool run(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = serverText(query.lastError());
    return false;
}

} // namespace SqlExec
