#pragma once

#include <QSqlDatabase>
#include <QString>

// The settings of a connection, taken on the thread that owns it, to make a
// connection like it on another thread (a connection belongs to the thread
// that makes it).
struct SqlConnectionSettings
{
    QString driver;
    QString host;
    int port = -1;
    QString database;
    QString user;
    QString password;
    QString options;

    static SqlConnectionSettings of(const QSqlDatabase& db);

    // A connection name no other connection of the process has: prefix-N.
    static QString uniqueName(const QString& prefix);
};

// A connection that one thread makes, uses and removes: added under a name of
// its own (prefix-N) on the thread that makes the object, not yet open, and
// closed and removed with the object, on that same thread.
class ScopedSqlConnection final
{
public:
    // Like the connection these settings were taken of.
    ScopedSqlConnection(const SqlConnectionSettings& settings, const QString& prefix);
    // A copy of the connection named `source` (QSqlDatabase::cloneDatabase,
    // which may be called from any thread).
    ScopedSqlConnection(const QString& source, const QString& prefix);
    ~ScopedSqlConnection();
    Q_DISABLE_COPY_MOVE(ScopedSqlConnection)

    QSqlDatabase& db() { return m_db; }
    const QString& name() const { return m_name; }

private:
    const QString m_name;
    QSqlDatabase m_db;
};
