#pragma once

#include <QSqlDatabase>
#include <QString>
#include <gtest/gtest.h>

// The throwaway PostgreSQL cluster of the test command (scripts/pg-cluster.sh),
// found through the state file named by ORVEK_PG_STATE. Every test gets a
// database of its own, dropped at its end.
class PgServer
{
public:
    // False when the tests run without a cluster (ORVEK_PG_STATE unset).
    static bool available();
    // The cluster's connection values; fails the test when the state file is unreadable.
    static PgServer& instance();
    // The connection values of a cluster started with scripts/pg-cluster.sh start STATE.
    static PgServer fromState(const QString& stateFile);

    QString host;       // the socket folder
    int port = 5432;
    QString user;       // a superuser with a password
    QString password;
    QString osUser;     // logs in without a password

    // Creates an empty database with a name no other test uses.
    QString createDatabase();
    void dropDatabase(const QString& name);

    // The [DB] Provider text for a database of the cluster.
    QString provider(const QString& database) const;

    // A connection of its own (QPSQL) to a database, opened; fails the test when it cannot.
    QSqlDatabase connect(const QString& database, const QString& connectionName) const;

private:
    bool exec(const QString& sql);
};

// A cluster of the test's own (scripts/pg-cluster.sh), listening on
// 127.0.0.1:tcpPort besides its socket, with TLS when tlsDir holds server.crt
// and server.key; stopped and removed when it goes.
class OwnPgCluster
{
public:
    explicit OwnPgCluster(int tcpPort, const QString& tlsDir = {});
    ~OwnPgCluster();
    OwnPgCluster(const OwnPgCluster&) = delete;
    OwnPgCluster& operator=(const OwnPgCluster&) = delete;

    bool started() const { return m_started; }
    // The server stopped (its data kept) and started again.
    bool halt();
    bool resume();

    PgServer server;   // the socket's connection values

private:
    bool script(const QStringList& arguments);

    QString m_state;
    bool m_started = false;
};

// A test with a fresh database on the cluster, skipped without one.
class PgTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString database;
};
