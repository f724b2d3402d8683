#pragma once

#include "storage/sqlite/sqliteschema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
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
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }

    // Runs sql with its positional values; a failure fails the test and
    // leaves the query inactive.
    QSqlQuery execute(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return query;
    }

    QTemporaryDir dir;
    const QString connectionName = QStringLiteral("database-file-test");
    QSqlDatabase db;
};
