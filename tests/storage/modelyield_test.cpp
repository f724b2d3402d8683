/*
 * Checks ModelYield::run, which gives one row per model with device counts and a first-pass yield
 * for a date range. Each test writes pass histories with stockhistory::add into the fixture's
 * database, then reads the query into a map keyed by model name. The last test runs the orvek-tool
 * command line on the same database. It expects the same rows as tab-separated text, and exit
 * status 2 with nothing on standard output for malformed calls.
 */
#include "databasefile.h"
#include "stockhistory.h"
#include "storage/modelyield.h"

#include <QProcess>
#include <QSqlRecord>

namespace {

using stockhistory::Pass;

class ModelYieldTest : public DatabaseFileTest
{
protected:
    // Each Pass is a day of March and an outcome, with std::nullopt for a device saved without a
    // result.
    void history(const QString& model, const QString& id, const QList<Pass>& passes)
    {
        stockhistory::add(db, model, id, passes);
    }

    // The rows by model name, each as its values by column name.
    QMap<QString, QVariantMap> rows(const QDate& from, const QDate& to)
    {
        // A null QDate for from or to leaves that end of the period open.
        QSqlQuery query = ModelYield::run(db, from, to);
        EXPECT_TRUE(query.isActive()) << query.lastError().text().toStdString();
        QMap<QString, QVariantMap> result;
        while (query.next()) {
            QVariantMap row;
            for (int i = 0; i < query.record().count(); ++i)
                row.insert(query.record().fieldName(i), query.value(i));
            // Rows are keyed by their model column, so a second row for the same model would
            // replace the first.
            result.insert(row.value(QStringLiteral("model")).toString(), row);
        }
        return result;
    }
};

TEST_F(ModelYieldTest, FirstPassYieldByCase)
{
    const struct
    {
        const char* what;
        QList<Pass> passes;
        int from, to;   // days of March; 0: open
        int all, good, bad, first, firstGood;
        // A null QVariant means the query must return NULL. In the "period cuts off the first
        // pass" case, the passes on days 2 and 5 with a period of 4 to 31 leave only day 5: all_d
        // 1, good 1, first_d 0, so no yield.
        QVariant yield;
    } cases[] = {
        {"first stock good, retest bad", {{2, true}, {5, false}}, 0, 0, 2, 1, 1, 1, 1, 100.0},
        {"first stock bad, retest good", {{2, false}, {5, true}}, 0, 0, 2, 1, 1, 1, 0, 0.0},
        {"never retested, good", {{3, true}}, 0, 0, 1, 1, 0, 1, 1, 100.0},
        {"never retested, bad", {{3, false}}, 0, 0, 1, 0, 1, 1, 0, 0.0},
        {"saved untested before its first pass", {{1, std::nullopt}, {2, false}}, 0, 0, 1, 0, 1, 1, 0, 0.0},
        {"period cuts off the first pass", {{2, false}, {5, true}}, 4, 31, 1, 1, 0, 0, 0, QVariant()},
        {"period holds only the first pass", {{2, true}, {5, false}}, 1, 3, 1, 1, 0, 1, 1, 100.0},
        {"period ends on the first pass's day", {{2, false}, {5, true}}, 0, 2, 1, 0, 1, 1, 0, 0.0},
    };
    // All eight histories are written before any query. Each query therefore sees every model,
    // named M1 to M8, and must still keep their rows apart.
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        history(QStringLiteral("M%1").arg(n), QStringLiteral("35000000000000%1").arg(n), c.passes);
    }
    n = 0;
    for (const auto& c : cases) {
        ++n;
        SCOPED_TRACE(c.what);
        // Zero in the case table stands for an open end.
        const QDate from = c.from ? QDate(2026, 3, c.from) : QDate();
        const QDate to = c.to ? QDate(2026, 3, c.to) : QDate();
        // A missing model gives an empty map from value(), which the next assertion catches.
        const QVariantMap row = rows(from, to).value(QStringLiteral("M%1").arg(n));
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(row.value(QStringLiteral("all_d")).toInt(), c.all);
        EXPECT_EQ(row.value(QStringLiteral("good")).toInt(), c.good);
        EXPECT_EQ(row.value(QStringLiteral("bad")).toInt(), c.bad);
        EXPECT_EQ(row.value(QStringLiteral("first_d")).toInt(), c.first);
        EXPECT_EQ(row.value(QStringLiteral("first_good")).toInt(), c.firstGood);
        // Nullness is checked on its own because a NULL yield reads as 0.0 and would pass the
        // double comparison for the 0.0 cases.
        EXPECT_EQ(row.value(QStringLiteral("yield")).isNull(), c.yield.isNull());
        EXPECT_DOUBLE_EQ(row.value(QStringLiteral("yield")).toDouble(), c.yield.toDouble());
    }
}

TEST_F(ModelYieldTest, SharesOfSeveralDevicesAndModelsOutsideThePeriod)
{
    history(QStringLiteral("T-7301"), QStringLiteral("1"), {{2, true}});
    history(QStringLiteral("T-7301"), QStringLiteral("2"), {{20, true}});
    history(QStringLiteral("T-7301"), QStringLiteral("3"), {{3, false}});
    history(QStringLiteral("T-8800"), QStringLiteral("4"), {{25, true}});
    // With both ends open the first T-7301 row counts three devices: 2 good of 3 first passes
    // gives 66.7, the yield rounded to one decimal.
    const auto all = rows({}, {});
    // QMap keys come back sorted, so the expected order is alphabetical.
    ASSERT_EQ(all.keys(), (QStringList{QStringLiteral("T-7301"), QStringLiteral("T-8800")}));
    EXPECT_EQ(all.first().value(QStringLiteral("first_d")).toInt(), 3);
    EXPECT_DOUBLE_EQ(all.first().value(QStringLiteral("yield")).toDouble(), 66.7);
    // A model with nothing tested in the period has no row.
    EXPECT_EQ(rows(QDate(2026, 3, 1), QDate(2026, 3, 19)).keys(), QStringList{QStringLiteral("T-7301")});
    // No pass falls in April, so no model gets a row.
    EXPECT_TRUE(rows(QDate(2026, 4, 1), QDate(2026, 4, 30)).isEmpty());
}

TEST_F(ModelYieldTest, ToolGivesTheSameRows)
{
    history(QStringLiteral("T-7301"), QStringLiteral("1"), {{2, true}, {6, false}});
    history(QStringLiteral("T-8800"), QStringLiteral("2"), {{4, false}});
    // Runs the built tool against the fixture's home folder, waits up to 60 seconds, and returns
    // its exit code.
    auto tool = [&](const QStringList& args, QString* out, QString* err) {
        QProcess process;
        process.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-tool"),
                      QStringList{QStringLiteral("--home"), dir.path(), QStringLiteral("db"), QStringLiteral("call")} + args);
        EXPECT_TRUE(process.waitForFinished(60000));
        *out = QString::fromUtf8(process.readAllStandardOutput());
        *err = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    };
    QString out;
    QString err;
    // For March 1 to 5 the day-6 retest of T-7301 is outside the period, leaving its good first
    // pass. The tool prints yields without decimals ("100", "0").
    ASSERT_EQ(tool({QStringLiteral("ModelYield"), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-05")}, &out, &err), 0)
        << err.toStdString();
    EXPECT_EQ(out, QStringLiteral("model\tall_d\tgood\tbad\tfirst_d\tfirst_good\tyield\n"
                                  "T-7301\t1\t1\t0\t1\t1\t100\n"
                                  "T-8800\t1\t0\t1\t1\t0\t0\n"));

    // Each call here must end with status 2, no standard output and a message on standard error.
    const struct
    {
        QStringList args;
        int status;
    } wrong[] = {
        {{QStringLiteral("ModelYield"), QStringLiteral("01.03.2026"), QStringLiteral("2026-03-05")}, 2},
        {{QStringLiteral("ModelYield"), QStringLiteral("2026-03-01"), QStringLiteral("2026-02-30")}, 2},
        {{QStringLiteral("ModelYield"), QStringLiteral("2026-03-01")}, 2},
        {{QStringLiteral("GetTestsByModel"), QStringLiteral("1"), QStringLiteral("2")}, 2},
    };
    // out and err are overwritten by each call, so a case never sees the previous one's output.
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(tool(w.args, &out, &err), w.status);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_FALSE(err.isEmpty());
    }
}

} // namespace
