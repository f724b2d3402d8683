/*
 * Gives each test a new SQLite file in a temporary folder, opened on its own named connection with
 * the schema ensured and closed again after the test.
 */
#pragma once

#include "storage/sqlite/sqliteschema.h"

#include "sqlstatement.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh embedded database file with the current schema, on its own connection.
class DatabaseFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(dir.filePath(QStringLiteral("orvek.db")));
        ASSERT_TRUE(db.open());
        QString error;
        ASSERT_TRUE(Schema::ensure(db, &error)) << error.toStdString();
    }

    void TearDown() override
    {
        db.close();
        // The handle is dropped before removeDatabase, because Qt treats a connection as still in
        // use while any QSqlDatabase copy of it exists.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }

    QSqlQuery execute(const QString& sql, const QVariantList& values = {}) { return runStatement(db, sql, values); }

    QTemporaryDir dir;
    const QString connectionName = QStringLiteral("database-file-test");
    QSqlDatabase db;
};
