#include "storage/sql/programstamp.h"

#include "base/programversion.h"
#include "storage/sql/databaseerror.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace ProgramStamp {

QString createStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS orvek_writers(version TEXT PRIMARY KEY, "
                          "first_written TEXT NOT NULL, last_written TEXT NOT NULL)");
}

QString recordStatement()
{
    return QStringLiteral("INSERT INTO orvek_writers(version, first_written, last_written) VALUES (?, ?, ?) "
                          "ON CONFLICT (version) DO UPDATE SET last_written = excluded.last_written");
}

QStringList recordValues()
{
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    return {programVersion(), now, now};
}

bool record(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    bool ok = query.prepare(recordStatement());
    if (ok) {
        for (const QString& value : recordValues())
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok && error)
        *error = serverText(query.lastError());
    return ok;
}

} // namespace ProgramStamp
