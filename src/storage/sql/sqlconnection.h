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

    // Adds a connection with these settings under `name`, not yet open; the
    // caller removes it (QSqlDatabase::removeDatabase) when done.
    QSqlDatabase add(const QString& name) const;

    // A connection name no other connection of the process has: prefix-N.
    static QString uniqueName(const QString& prefix);
};
