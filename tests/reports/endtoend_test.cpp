/*
 * Runs the batch and single-device reports with the shipped templates against the database's own
 * tables instead of fixture statements. SetUp stores a model, a 1 x 2 stock with two devices, a ZN
 * for the first device, one test of type 1 from 09:00 to 10:00, and ten traffic records inside it
 * for the first device only. The test loads the stored stock into a context, runs BatchReports
 * with a fixed clock and looks for cells and lines in the cp1251-decoded files. It then runs
 * UnitReports for ZN-1 on the same context.
 */
#include "reports/batchreports.h"
#include "reports/unitreports.h"

#include "reports/reportsfixture.h"
#include "storage/stockstore.h"

// The shipped templates over the table functions of the embedded database: a
// 1 x 2 stock whose first device delivered every message of the normal
// conditions run and whose second device stayed silent.
class EndToEndTest : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        if (HasFatalFailure())
            return;
        copyShippedTemplates();
        const int model = dm->addModel(u("М-200"));
        // Later steps need a valid model id; the message shows the database error if adding
        // failed.
        ASSERT_GT(model, 0) << dm->lastError().toStdString();
        stock = dm->AddStock(model, 1, 2);
        ASSERT_GT(stock, 0);
        dm->AddDevice(stock, u("861230041234561"), 1, 1);
        dm->AddDevice(stock, u("861230041234562"), 1, 2);
        // Only the first device gets a ZN, so the grid shows just the id for the second device.
        exec(u("INSERT INTO PSI_ZNOMERA(id, zn) VALUES ('861230041234561', 'ZN-1')"));
        exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (%1, 1,"
                            " '2015-12-11 09:00:00.000', '2015-12-11 10:00:00.000')")
                 .arg(stock));
        // Ten records at 09:11 to 09:20 with cnt 1 to 10, all inside the test period.
        for (int i = 1; i <= 10; ++i) {
            exec(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event,"
                                " sign_type) VALUES ('861230041234561', '2015-12-11 09:%1:00.000', %2, 1, 9, 20,"
                                " 12.0, 0, 0, '57')")
                     .arg(i + 10)
                     .arg(i));
        }
    }

    int stock = 0;
};

TEST_F(EndToEndTest, BatchAndSingleDeviceReportsFromRecordedTraffic)
{
    // The context comes from the stored stock rather than set by hand, so the size and periods are
    // those read back from the database.
    ReportContext ctx =
        storedStockContext(StockStore(*dm, context().regional).load(stock), context().regional);

    BatchReports batch(*dm, recorder());
    batch.setClock([] { return QDateTime(QDate(2015, 12, 11), QTime(10, 30)); });
    batch.btReportClick(ctx);
    const QString stem = u("М-200_11_12_15_10_30");
    EXPECT_EQ(resultFiles(), QStringList({stem + u(".htm"), stem + u("_all.txt"), stem + u("_detail.htm"),
                                          stem + u("_trafic.htm")}));
    EXPECT_EQ(shown.size(), 3);

    // The shipped templates produce cp1251 bytes, so the files are decoded before searching.
    const QString grid = cp1251.decode(result(stem + u(".htm")));
    EXPECT_TRUE(grid.contains(u("<td class=\"idc\">ZN-1</td><td class=\"idc\">861230041234561</td>"
                                "<td class=\"res ok\" title=\"OK\">годен</td>"
                                "<td class=\"res empty\" title=\"Empty\">&mdash;</td>")))
        << grid.toStdString();
    EXPECT_TRUE(grid.contains(u("<td class=\"idc\">861230041234562</td><td class=\"res fail\" title=\"No\">брак</td>")))
        << grid.toStdString();

    const QString summary = cp1251.decode(result(stem + u("_all.txt")));
    // The silent second device gets No in the period with a test, and both devices get NC in a
    // period without one.
    EXPECT_TRUE(summary.contains(u("в нормальных условиях\r\n09:00-10:00\r\n\r\nZN-1 OK  No \r\n"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(u("30 градусов.\r\n00:00-00:00\r\n\r\nZN-1 NC  NC \r\n"))) << summary.toStdString();

    const QString detail = cp1251.decode(result(stem + u("_detail.htm")));
    EXPECT_TRUE(detail.contains(u("Нормальные условия"))) << detail.toStdString();

    // Cleared so the count below covers only the single-device reports.
    shown.clear();
    UnitReports unit(*dm, recorder());
    unit.BitBtn2Click(u("ZN-1"), ctx);
    EXPECT_EQ(shown.size(), 3);
    const QString unitGrid = cp1251.decode(result(u("ZN-1.htm")));
    // The single-device grid shows the stock number it was found in.
    EXPECT_TRUE(unitGrid.contains(u("<td class=\"num\">%1</td>").arg(stock))) << unitGrid.toStdString();
    EXPECT_TRUE(unitGrid.contains(u("Модель: М-200, заводской № ZN-1, ID 861230041234561"))) << unitGrid.toStdString();
    EXPECT_TRUE(unitGrid.contains(u("<td class=\"res ok\">годен</td>")));
}
