#pragma once

#include "base/programfolder.h"
#include "common/testsupport.h"
#include "storage/datamodule.h"
#include "storage/sql/databaseerror.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// A data module on a fresh embedded database in a temporary program folder.
// Message boxes are captured instead of shown.
class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ProgramFolder::set(dir.path());
        dm = makeModule();
        ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    }

    std::unique_ptr<TDM> makeModule()
    {
        return std::make_unique<TDM>();
    }

    // Makes a write as the window does: a refusal noted as the status bar
    // shows it ("Ошибка БД: " and the server's text), a write that went through counted.
    template <typename Write>
    void note(Write write)
    {
        try {
            write();
        } catch (const DatabaseError& e) {
            errors << QStringLiteral("Ошибка БД: ") + e.text();
            return;
        }
        ++oks;
    }

    // Runs a statement on the module's connection; fails the test when it fails.
    void exec(const QString& sql)
    {
        QSqlQuery query(dm->DB);
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // The first column of the first row, or an invalid value.
    QVariant scalar(const QString& sql)
    {
        QSqlQuery query(dm->DB);
        if (!query.exec(sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            return {};
        }
        return query.next() ? query.value(0) : QVariant();
    }

    int count(const QString& table, const QString& where = {})
    {
        return scalar(QStringLiteral("SELECT count(*) FROM ") + table
                      + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
            .toInt();
    }

    // The rack places of a stock as "row,col:ID_DEV", in rack order.
    QStringList devices(int stock)
    {
        QStringList list;
        QSqlQuery query(dm->DB);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT row, col, ID_DEV FROM PSI_TEST_DEVICES WHERE ID_STOCK=%1 "
                                              "ORDER BY row, col").arg(stock)));
        while (query.next())
            list << QStringLiteral("%1,%2:%3").arg(query.value(0).toInt()).arg(query.value(1).toInt())
                        .arg(query.value(2).toString());
        return list;
    }

    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    testsupport::OperatorMessages operatorMessages;
    QStringList& messages = operatorMessages.texts;
    QStringList errors;
    int oks = 0;
};
