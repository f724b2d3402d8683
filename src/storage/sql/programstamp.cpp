/*
 * Makes the orvek_writers table and an upsert that records this program's version with the current
 * UTC time; a new version gets both times, while a known one keeps first_written and only has
 * last_written moved.
 */
#include "storage/sql/programstamp.h"

#include "base/programversion.h"
#include "storage/sql/sqlexec.h"

#include <QDateTime>

namespace ProgramStamp {

QString createStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS orvek_writers(version TEXT PRIMARY KEY, "
                          "first_written TEXT NOT NULL, last_written TEXT NOT NULL)");
}

QString recordStatement()
{
    return QStringLiteral("INSERT INTO orvek_writers(version, first_written, last_written) VALUES (:version, :first_written, :last_written) "
                          "ON CONFLICT (version) DO UPDATE SET last_written = excluded.last_written");
}

SqlParams recordParams()
{
    // The time is UTC text in the form yyyy-MM-ddTHH:mm:ssZ, so the text sorts in time order.
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    return {{QStringLiteral("version"), programVersion()},
            {QStringLiteral("first_written"), now},
            {QStringLiteral("last_written"), now}};
}

bool record(QSqlDatabase& db, QString* error)
{
    return SqlExec::run(db, recordStatement(), recordParams(), error);
}

} // namespace ProgramStamp
