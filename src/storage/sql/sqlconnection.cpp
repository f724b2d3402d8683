/*
 * Copies a connection's settings so it can be rebuilt on another thread, and gives each new
 * connection a process-wide unique name, so a ScopedSqlConnection can add, own and remove its
 * connection without clashing with others.
 */
#include "storage/sql/sqlconnection.h"

#include <QAtomicInt>

SqlConnectionSettings SqlConnectionSettings::of(const QSqlDatabase& db)
{
    return {db.driverName(), db.hostName(), db.port(), db.databaseName(), db.userName(), db.password(),
            db.connectOptions()};
}

QString SqlConnectionSettings::uniqueName(const QString& prefix)
{
    // The counter is static and atomic, so names taken on different threads never repeat; the
    // first name is prefix-1.
    static QAtomicInt counter;
    return QStringLiteral("%1-%2").arg(prefix).arg(counter.fetchAndAddRelaxed(1) + 1);
}

ScopedSqlConnection::ScopedSqlConnection(const SqlConnectionSettings& settings, const QString& prefix)
    : m_name(SqlConnectionSettings::uniqueName(prefix)), m_db(QSqlDatabase::addDatabase(settings.driver, m_name))
{
    // The connection is only configured here; opening it is left to the caller.
    m_db.setHostName(settings.host);
    m_db.setPort(settings.port);
    m_db.setDatabaseName(settings.database);
    m_db.setUserName(settings.user);
    m_db.setPassword(settings.password);
    m_db.setConnectOptions(settings.options);
}

ScopedSqlConnection::ScopedSqlConnection(const QString& source, const QString& prefix)
    : m_name(SqlConnectionSettings::uniqueName(prefix)), m_db(QSqlDatabase::cloneDatabase(source, m_name))
{
}

ScopedSqlConnection::~ScopedSqlConnection()
{
    m_db.close();
    // The last handle goes before the name is removed, or Qt warns that the
    // connection is still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}
