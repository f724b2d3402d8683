#include "pgserver.h"
#include "procedurecalls.h"

#include "storage/datamodule.h"
#include "storage/reportqueries.h"
#include "storage/sql/databaseerror.h"

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>

#include <thread>

namespace {

class PgStocksTest : public PgTest
{
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        auto tool = module();
        tool->setSchemaUpgrade(true);
        ASSERT_TRUE(tool->open()) << tool->lastError().toStdString();
        ASSERT_GT(tool->addModel(QStringLiteral("T-7301")), 0);
    }

    std::unique_ptr<TDM> module()
    {
        auto dm = std::make_unique<TDM>();
        dm->setProvider(PgServer::instance().provider(database));
        dm->setUserName(PgServer::instance().user);
        dm->setPassword(PgServer::instance().password);
        return dm;
    }

    // What one workstation saved: per stock, AddStock's and NewStockID's number.
    struct Saved
    {
        QList<QPair<int, int>> numbers;
        QString error;
    };

    // Saves stocks the way "Сохранить тест" does: AddStock, NewStockID, then a
    // device per place, each its own call.
    Saved saveStocks(const QString& prefix, int stocks)
    {
        Saved saved;
        auto dm = module();
        if (!dm->open()) {
            saved.error = dm->lastError();
            return saved;
        }
        try {
            for (int i = 0; i < stocks; ++i) {
                const int added = dm->AddStock(1, 1, 3);
                const int number = dm->NewStockID();
                for (int col = 1; col <= 3; ++col)
                    dm->AddDevice(number, QStringLiteral("%1-%2-%3").arg(prefix).arg(i).arg(col), 1, col);
                saved.numbers.append({added, number});
            }
        } catch (const DatabaseError& e) {
            saved.error = e.text();
        }
        return saved;
    }
};

} // namespace

TEST_F(PgStocksTest, TwoWorkstationsSavingAtOnceGetTheirOwnNumbersAndDevices)
{
    constexpr int Stocks = 25;
    Saved a;
    Saved b;
    std::thread first([&] { a = saveStocks(QStringLiteral("A"), Stocks); });
    std::thread second([&] { b = saveStocks(QStringLiteral("B"), Stocks); });
    first.join();
    second.join();
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_TRUE(b.error.isEmpty()) << b.error.toStdString();

    auto check = module();
    ASSERT_TRUE(check->open()) << check->lastError().toStdString();
    QSet<int> all;
    for (const auto& [saved, prefix] : {std::pair{&a, "A"}, std::pair{&b, "B"}}) {
        ASSERT_EQ(saved->numbers.size(), Stocks);
        for (int i = 0; i < Stocks; ++i) {
            const auto [added, number] = saved->numbers[i];
            SCOPED_TRACE(QStringLiteral("%1 stock %2").arg(QString::fromLatin1(prefix)).arg(i).toStdString());
            EXPECT_GT(added, 0);
            EXPECT_EQ(number, added);
            all.insert(number);
            QSqlQuery query(check->DB);
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT string_agg(ID_DEV, ' ' ORDER BY col) FROM PSI_TEST_DEVICES "
                                                  "WHERE ID_STOCK = %1").arg(number)));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toString(),
                      QStringLiteral("%1-%2-1 %1-%2-2 %1-%2-3").arg(QString::fromLatin1(prefix)).arg(i));
        }
    }
    EXPECT_EQ(all.size(), 2 * Stocks);
}

// The writes of the test bench on a server: phases opened and closed by type,
// a stock deleted with its places and phases, the lists of the browser.
TEST_F(PgStocksTest, WritesOfTheBenchAndTheBrowserLists)
{
    auto dm = module();
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    const int stock = dm->AddStock(1, 2, 2);
    ASSERT_EQ(stock, 1);
    dm->AddDevice(stock, QStringLiteral("352760050001001"), 1, 1);
    dm->AddDevice(stock, QString(), 1, 2);   // an empty place registers nothing
    EXPECT_THROW(dm->AddDevice(99, QStringLiteral("352760050001002"), 1, 1), DatabaseError);   // refused: no such stock
    dm->AddPSITest(1, stock);
    dm->AddPSITest(2, stock);
    dm->FinishPSITest(stock, 2);

    const QList<StockListRow> list = dm->stockList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].modelName, QStringLiteral("T-7301"));
    EXPECT_TRUE(list[0].dt.isValid());
    EXPECT_EQ(dm->stockDevices(stock).size(), 1);
    const QList<StockPhaseRow> phases = dm->stockPhases(stock);
    ASSERT_EQ(phases.size(), 2);
    // The closed run sorts first; the open one has no end.
    EXPECT_EQ(phases[0].typeName, QStringLiteral("Пониженная температура"));
    EXPECT_TRUE(phases[0].end.isValid());
    EXPECT_FALSE(phases[1].end.isValid());

    ReportQueries queries(*dm);
    const QList<DevicePlaceRow> places = queries.devicePlaces(stock);
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].resultNU, 0);
    EXPECT_EQ(places[0].resultHI, -1);
    const QList<ModelStatRow> stats = queries.modelStats();
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats[0].bad, 1);

    dm->DeleteTest(stock);
    EXPECT_TRUE(dm->stockList().isEmpty());
    QSqlQuery query(dm->DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT (SELECT count(*) FROM PSI_TEST_DEVICES) + (SELECT count(*) FROM PSI_TESTS)")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
}

// The statement of a refused call can be freed only once its transaction is
// rolled back: it goes with the next call or when the connection closes, so
// the driver never fails to free it and the session keeps none.
TEST_F(PgStocksTest, RefusedCallLeavesNoStatementBehind)
{
    static QStringList warnings;
    warnings.clear();
    struct Restore
    {
        QtMessageHandler previous;
        ~Restore() { qInstallMessageHandler(previous); }
    } restore{
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; })};
    auto dm = module();
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    EXPECT_THROW(dm->AddDevice(99, QStringLiteral("352760050001002"), 1, 1), DatabaseError);   // refused: no such stock
    EXPECT_EQ(dm->AddStock(1, 1, 1), 1);
    QSqlQuery query(dm->DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
    query = QSqlQuery();
    EXPECT_THROW(dm->AddDevice(99, QStringLiteral("352760050001002"), 1, 1), DatabaseError);
    dm.reset();
    for (const QString& text : std::as_const(warnings))
        EXPECT_FALSE(text.contains(QStringLiteral("statement"))) << text.toStdString();
}

TEST_F(PgStocksTest, ProceduresWriteTheirOutputsIntoTheDeclaredParameters)
{
    auto dm = module();
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    expectProceduresKeepTheirParameterNames(*dm);
}
