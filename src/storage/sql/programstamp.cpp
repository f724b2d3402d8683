#include "storage/sql/programstamp.h"

#include "base/programversion.h"
#include "storage/sql/sqlexec.h"

#include <QDateTime>

namespace ProgramStamp {

namespace {

QString literal(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString createStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS orvek_writers(version TEXT PRIMARY KEY, "
                          "first_written TEXT NOT NULL, last_written TEXT NOT NULL)");
}

QString recordStatement()
{
    const QString now = literal(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    return QStringLiteral("INSERT INTO orvek_writers(version, first_written, last_written) VALUES (%1, %2, %2) "
                          "ON CONFLICT (version) DO UPDATE SET last_written = excluded.last_written")
        .arg(literal(programVersion()), now);
}

bool record(QSqlDatabase& db, QString* error)
{
    return SqlExec::run(db, createStatement(), error) && SqlExec::run(db, recordStatement(), error);
}

} // namespace ProgramStamp
