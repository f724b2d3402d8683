#include "storage/sql/sqlconnection.h"

#include <QAtomicInt>

SqlConnectionSettings SqlConnectionSettings::of(const QSqlDatabase& db)
{
    return {db.driverName(), db.hostName(), db.port(), db.databaseName(), db.userName(), db.password(),
            db.connectOptions()};
}

QSqlDatabase SqlConnectionSettings::add(const QString& name) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(options);
    return db;
}

QString SqlConnectionSettings::uniqueName(const QString& prefix)
{
    static QAtomicInt counter;
    return QStringLiteral("%1-%2").arg(prefix).arg(counter.fetchAndAddRelaxed(1) + 1);
}
