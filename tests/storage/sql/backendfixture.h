#pragma once

#include "pgserver.h"

#include "storage/sql/backend.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QStringList>

// A test run on both backends: a fresh SQLite file in a temporary folder, or
// a database of its own on the test cluster (skipped without one). Every
// connection made through connect() is closed and removed at the end.
class BackendFixture : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Postgres) {
            if (!PgServer::available())
                GTEST_SKIP() << "no PostgreSQL cluster (ORVEK_PG_STATE)";
            database = PgServer::instance().createDatabase();
        } else {
            ASSERT_TRUE(dir.isValid());
        }
    }

    void TearDown() override
    {
        db = QSqlDatabase();
        for (const QString& name : std::as_const(connections)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        if (!database.isEmpty())
            PgServer::instance().dropDatabase(database);
    }

    // A connection of its own; the embedded one gives up on a lock at once.
    QSqlDatabase connect(const QString& name)
    {
        connections << name;
        if (GetParam() == Backend::Postgres)
            return PgServer::instance().connect(database, name);
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(dir.filePath(QStringLiteral("test.db")));
        c.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        EXPECT_TRUE(c.open()) << c.lastError().text().toStdString();
        return c;
    }

    QTemporaryDir dir;
    QString database;
    QStringList connections;
    QSqlDatabase db;
};

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Postgres");
}
