#pragma once

#include "sqlstatement.h"
#include "storage/sql/sqltime.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

#include <optional>

// The stocks that held one device, each of its own, in an embedded database:
// what the first-pass yield is computed from.
namespace stockhistory {

// One stock: its day of March 2026 and whether the device was good there
// (nullopt: the stock was saved but never tested).
struct Pass
{
    int day;
    std::optional<bool> good;
};

inline QVariant exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    return runStatement(db, sql, values).lastInsertId();
}

inline QDateTime on(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

inline int model(QSqlDatabase& db, const QString& name)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM models WHERE name = ?"));
    query.addBindValue(name);
    if (query.exec() && query.next())
        return query.value(0).toInt();
    return exec(db, QStringLiteral("INSERT INTO models(name) VALUES (?)"), {name}).toInt();
}

// Each stock is dated 9:00 of its day; a tested one has a normal-conditions run
// from 10:00 to 11:00 with ten healthy messages of a good device and none of a bad one.
inline void add(QSqlDatabase& db, const QString& modelName, const QString& id, const QList<Pass>& passes)
{
    const int modelId = model(db, modelName);
    for (const Pass& pass : passes) {
        const int stock = exec(db, QStringLiteral("INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (?, ?, 1, 1)"),
                               {modelId, SqlTime::toText(on(pass.day, 9))})
                              .toInt();
        exec(db, QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (?, ?, 1, 1)"), {stock, id});
        if (!pass.good)
            continue;
        exec(db, QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (?, 1, ?, ?)"),
             {stock, SqlTime::toText(on(pass.day, 10)), SqlTime::toText(on(pass.day, 11))});
        for (int i = 0; *pass.good && i < 10; ++i)
            exec(db, QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)"
                                    " VALUES (?, ?, ?, 1, 8, 20, 12.0, 0, 0, '57')"),
                 {id, SqlTime::toText(on(pass.day, 10, i + 1)), i + 1});
    }
}

} // namespace stockhistory
