#include "pgserver.h"

#include "pgsums.h"
#include "storage/datamodule.h"
#include "storage/postgres/pgschema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <thread>

// Runs opened and closed on one connection while another writes traffic: the
// kept sums and event counts stay what a recount gives, whichever commits first.
namespace {

class PgRunLocksTest : public PgTest
{
protected:
    // Opens the database as `orvek-tool db init` does: the schema is created or upgraded.
    void upgradeSchema()
    {
        TDM dm;
        dm.setProvider(PgServer::instance().provider(database));
        dm.setUserName(PgServer::instance().user);
        dm.setPassword(PgServer::instance().password);
        dm.setSchemaUpgrade(true);
        ASSERT_TRUE(dm.open()) << dm.lastError().toStdString();
        dm.close();
    }

    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(upgradeSchema());
        main = PgServer::instance().connect(database, QStringLiteral("runlocks-main"));
        run(main, QStringLiteral("INSERT INTO PSI_stock(id, model, rows, cols) VALUES (1, 1, 1, 2)"));
        run(main, QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (1, 'D1', 1, 1), "
                                 "(1, 'D2', 1, 2)"));
        run(main, QStringLiteral("SELECT PSI_NEWTEST(1, 1)"));
    }

    void TearDown() override
    {
        if (main.isValid()) {
            main.close();
            main = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("runlocks-main"));
        }
        PgTest::TearDown();
    }

    static void run(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // Statements on a connection of their own, on a thread of their own.
    std::thread runElsewhere(const QString& name, const QStringList& statements)
    {
        return std::thread([this, name, statements] {
            {
                QSqlDatabase db = PgServer::instance().connect(database, name);
                for (const QString& sql : statements)
                    run(db, sql);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
    }

    // Rows of both devices: some inside the run (stamped at its start), some
    // an hour later, after any close of this test.
    static QString insertTraffic()
    {
        return QStringLiteral(
            "INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type) "
            "SELECT d, t.dtstart + (CASE WHEN g % 3 = 0 THEN interval '1 hour' ELSE interval '0' END), g, g % 2, 7, 18, "
            "12.5 + g, 0, g % 4, '57' FROM generate_series(1, 60) g, (VALUES ('D1'), ('D2')) v(d), PSI_TESTS t");
    }

    QString figures(const QString& table, const QString& columns) { return pgsums::figures(main, table, columns); }

    // The kept figures, then the same after a recount from the stored traffic.
    void expectEqualToRecount()
    {
        pgsums::expectEqualToRecount(main);
        // 40 of each device's 60 rows lie inside the closed run.
        EXPECT_EQ(figures(QStringLiteral("PSI_TRAFFIC_SUMS"), QStringLiteral("id_dev, n, run")),
                  QStringLiteral("D1 40 1 \nD2 40 1 \n"));
    }

    QSqlDatabase main;
};

TEST_F(PgRunLocksTest, RunClosedWhileAnotherConnectionsInsertIsUncommitted)
{
    run(main, QStringLiteral("BEGIN"));
    run(main, insertTraffic());
    std::thread close = runElsewhere(QStringLiteral("runlocks-close"), {QStringLiteral("SELECT PSI_CloseTest(1, 1)")});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run(main, QStringLiteral("COMMIT"));
    close.join();
    expectEqualToRecount();
}

TEST_F(PgRunLocksTest, TrafficInsertedWhileAnotherConnectionsCloseIsUncommitted)
{
    run(main, QStringLiteral("BEGIN"));
    run(main, QStringLiteral("SELECT PSI_CloseTest(1, 1)"));
    std::thread insert = runElsewhere(QStringLiteral("runlocks-insert"), {insertTraffic()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run(main, QStringLiteral("COMMIT"));
    insert.join();
    expectEqualToRecount();
}

TEST_F(PgRunLocksTest, UpgradeMendsSumsThatAnEarlierRaceLeftWrong)
{
    run(main, insertTraffic());
    run(main, QStringLiteral("SELECT PSI_CloseTest(1, 1)"));
    run(main, QStringLiteral("UPDATE PSI_TRAFFIC_SUMS SET n = n + 20"));
    run(main, QStringLiteral("UPDATE PSI_TRAFFIC_EVENTS SET n = n + 5"));
    run(main, QStringLiteral("UPDATE orvek_schema SET version = 3"));
    ASSERT_NO_FATAL_FAILURE(upgradeSchema());
    expectEqualToRecount();
    EXPECT_EQ(figures(QStringLiteral("orvek_schema"), QStringLiteral("version, version, version")),
              QStringLiteral("%1 %1 %1 \n").arg(PgSchema::Version));
}

} // namespace
