#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <gtest/gtest.h>

// The kept traffic sums of a server database against a recount from its traffic.
namespace pgsums {

// The rows of table, columns in text, ordered by the first three.
inline QString figures(QSqlDatabase& db, const QString& table, const QString& columns)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1, 2, 3").arg(columns, table)))
        << query.lastError().text().toStdString();
    QString text;
    while (query.next()) {
        for (int i = 0; i < query.record().count(); ++i)
            text += query.value(i).toString() + QLatin1Char(' ');
        text += QLatin1Char('\n');
    }
    return text;
}

// PSI_TRAFFIC_SUMS and PSI_TRAFFIC_EVENTS as kept, then the same after a recount.
inline void expectEqualToRecount(QSqlDatabase& db)
{
    const QString sums = QStringLiteral("run, id_dev, n, nv, cnt_max, cnt_min, gsum, gn, ssum, sn, pmax, pmin, "
                                        "nevents, first_dt, first_cnt, last_dt, last_cnt");
    const QString events = QStringLiteral("run, id_dev, event, n");
    const QString keptSums = figures(db, QStringLiteral("PSI_TRAFFIC_SUMS"), sums);
    const QString keptEvents = figures(db, QStringLiteral("PSI_TRAFFIC_EVENTS"), events);
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT psi_sums_recount(ARRAY(SELECT id FROM PSI_TESTS), NULL)")))
        << query.lastError().text().toStdString();
    EXPECT_EQ(keptSums.toStdString(), figures(db, QStringLiteral("PSI_TRAFFIC_SUMS"), sums).toStdString());
    EXPECT_EQ(keptEvents.toStdString(), figures(db, QStringLiteral("PSI_TRAFFIC_EVENTS"), events).toStdString());
}

} // namespace pgsums
