/*
 * Tests installBenchHooks against ORVEK_BENCH_STOCK. A positive stock number loads that stock's
 * rack into the grid and shows the journal page. Empty, zero, negative and non-numeric values
 * leave the window as it was. TearDown unsets the variable so it cannot reach the next test.
 */
#include "app/benchhooks.h"
#include "appfixture.h"
#include "bench/rackgridmodel.h"

#include <QTabWidget>

namespace {

// The benchmark hooks act only when their environment variable is set.
class BenchHooksTest : public AppFixture
{
protected:
    void TearDown() override
    {
        qunsetenv("ORVEK_BENCH_STOCK");
        AppFixture::TearDown();
    }
};

TEST_F(BenchHooksTest, TheStockNamedIsLoadedForTestingAndTheJournalShown)
{
    addModels({QStringLiteral("M1")});
    ASSERT_TRUE(start());
    const int stock = dm->AddStock(1, 2, 3);
    ASSERT_GT(stock, 0);
    dm->AddDevice(stock, QStringLiteral("352760050000001"), 1, 1);
    dm->AddDevice(stock, QStringLiteral("352760050000006"), 2, 3);
    // A count is put on cell 0,0 before the hook runs, so the zero expected afterwards shows that
    // loading the stock left no earlier count behind.
    window->grid()->count(0, 0);

    qputenv("ORVEK_BENCH_STOCK", QByteArray::number(stock));
    installBenchHooks(*window);

    EXPECT_EQ(window->Stock.TestNo, stock);
    EXPECT_EQ(window->grid()->rowCount(), 2);
    EXPECT_EQ(window->grid()->columnCount(), 3);
    EXPECT_EQ(window->grid()->cellText(0, 0), QStringLiteral("352760050000001"));
    EXPECT_EQ(window->grid()->cellText(1, 2), QStringLiteral("352760050000006"));
    EXPECT_EQ(window->grid()->cellCount(0, 0), 0);
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(BenchHooksTest, WithoutTheVariablesNothingChanges)
{
    ASSERT_TRUE(start());
    QWidget* page = window->PageControl1->currentWidget();
    const int children = static_cast<int>(window->children().size());

    // Each value is tried in turn on the same window, so any one of them that acted would show in
    // the checks below.
    for (const char* value : {"", "0", "-3", "x"}) {
        qputenv("ORVEK_BENCH_STOCK", value);
        installBenchHooks(*window);
    }

    EXPECT_EQ(window->Stock.TestNo, 0);
    EXPECT_EQ(window->grid()->rowCount(), RackGridModel::InitialRows);
    EXPECT_EQ(window->PageControl1->currentWidget(), page);
    // An equal child count shows that none of the four values made the hook add objects to the
    // window.
    EXPECT_EQ(window->children().size(), children);
}

} // namespace
