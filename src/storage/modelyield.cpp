#include "storage/modelyield.h"

#include "storage/backend.h"
#include "storage/tablefunctions.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

namespace {

// tested: every position with a verdict, numbered per device in the order of
// its stocks' dates, so that the first is the device's first pass.
constexpr const char* YieldSelect = R"(,
verdicts AS (
  SELECT pos, stock, max(result IN (0, 2)) AS bad, max(result = 1) AS passed
  FROM results
  GROUP BY pos, stock),
tested AS (
  SELECT v.stock, s.model, substr(s.dt, 1, 10) AS day, v.bad, v.bad = 0 AND v.passed = 1 AS good,
         row_number() OVER (PARTITION BY d.id_dev ORDER BY s.dt, v.stock, v.pos) AS pass
  FROM verdicts v JOIN devices d ON d.pos = v.pos JOIN PSI_stock s ON s.id = v.stock),
period AS (
  SELECT * FROM tested
  WHERE day BETWEEN coalesce(CAST(:from AS TEXT), '') AND coalesce(CAST(:to AS TEXT), '9999-12-31'))
SELECT m.name AS model, count(*) AS all_d, sum(p.good) AS good, sum(p.bad) AS bad,
       sum(p.pass = 1) AS first_d, sum(p.pass = 1 AND p.good) AS first_good,
       CASE WHEN sum(p.pass = 1) > 0
            THEN round(sum(p.pass = 1 AND p.good) * 100.0 / sum(p.pass = 1), 1) END AS yield
FROM period p LEFT OUTER JOIN models m ON m.id = p.model
GROUP BY p.model
ORDER BY m.name)";

QVariant dateArgument(const QDate& date)
{
    return date.isValid() ? QVariant(date.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant(QMetaType(QMetaType::QString));
}

} // namespace

namespace ModelYield {

QString sqliteSelect()
{
    static const QString statement = TableFunctions::allDevicesResultRules() + QString::fromUtf8(YieldSelect);
    return statement;
}

QSqlQuery run(const QSqlDatabase& db, const QDate& from, const QDate& to)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool embedded = Backends::of(db) == Backend::Sqlite;
    const QString sql = embedded ? sqliteSelect() : QStringLiteral("SELECT * FROM ModelYield(CAST(:from AS date), CAST(:to AS date))");
    if (!query.prepare(sql))
        return query;
    query.bindValue(QStringLiteral(":from"), dateArgument(from));
    query.bindValue(QStringLiteral(":to"), dateArgument(to));
    query.exec();
    return query;
}

} // namespace ModelYield
