/*
 * Tests the batch reports of one stock over a small fixture database, comparing the written files
 * byte for byte. SetUp writes compact templates, creates fixture tables, points the named
 * statements at them and fixes the clock, so every file name and byte is known before a run. Each
 * test fills a ReportContext for stock 7, calls btReportClick or BuildGridReport, and checks the
 * written and shown file lists, the file contents and the rack table left in the context. Further
 * cases cover an empty stock, no stock chosen, model names with separator characters, and failures
 * that stop a run partway.
 */
#include "reports/batchreports.h"

#include "device/eventdecode.h"
#include "reports/templates.h"
#include "reports/reportsfixture.h"

namespace {

// The run's file stem takes day, month, two-digit year, hour and minute from this clock, as in
// "М-200_11_12_15_14_05"; the seconds do not appear in it.
const QDateTime RunTime(QDate(2015, 12, 11), QTime(14, 5, 31));

// Right-aligns an entry in a 30-character column, as the summary's device list does: "1003 - D5"
// has 9 characters and gets 21 leading spaces. Callers pass entries of at most 30 characters.
QString rj(const QString& entry)
{
    return QString(30 - entry.size(), QLatin1Char(' ')) + entry;
}

} // namespace

// Stock 7, a 2 x 3 rack of model "М-200": compact templates and fixture
// statements with the columns the reports read, so every byte is known.
class BatchReportsTest : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        // Stops if the base fixture failed fatally, so no templates or tables are written into a
        // fixture that did not set up.
        if (HasFatalFailure())
            return;
        writeTemplates();
        createFixtureTables();
        setStatements();

        // The reports are built only after templates, tables and statements exist, so every run
        // reads the compact fixture rather than any other content.
        reports = std::make_unique<BatchReports>(*dm, recorder());
        reports->setClock([] { return RunTime; });
        ctx = context();
        // A ReportTest of 0 means no stock is chosen; NoStockChosenDoesNothing relies on this.
        ctx.ReportTest = 7;
        ctx.TestNo = 7;
        ctx.Model = u("М-200");
        ctx.ModelSelectorText = u("М-200");
        // A 2 x 3 rack: the fixture device at row 3 lies outside it and must not appear in any
        // report.
        ctx.Rows = 2;
        ctx.Cols = 3;
        ctx.TestDate = QDateTime(QDate(2015, 12, 11), QTime(13, 0));
        // Periods 0, 1 and 3 are set and period 2 is left default, so the summary prints
        // 00:00-00:00 for it; period 3 has a null end and prints 16:00-00:00.
        ctx.periods[0] = {QDateTime(QDate(2015, 12, 11), QTime(9, 5)), QDateTime(QDate(2015, 12, 11), QTime(13, 40))};
        ctx.periods[1] = {QDateTime(QDate(2015, 12, 11), QTime(14, 0)), QDateTime(QDate(2015, 12, 11), QTime(15, 30))};
        ctx.periods[3] = {QDateTime(QDate(2015, 12, 12), QTime(16, 0)), QDateTime()};
    }

    void writeTemplates()
    {
        // Each template section lies between "<!-- Name -->" and "<!-- End Name -->" markers and
        // is filled with formatPattern. In the grid's table header the integer is five times the
        // column count, so this 3-column rack prints 15.
        writeTemplate(QStringLiteral("report_patt.htm"),
                      u("<!-- Page Header --><html><!-- End Page Header -->"
                        "<!-- Table header --><h1>%d|%s</h1><!-- End Table header -->"
                        "<!-- Header --><th/><!-- End Header -->"
                        "<!-- OK cell --><ok>%s</ok><!-- End OK cell -->"
                        "<!-- Fail cell --><no>%s</no><!-- End Fail cell -->"
                        "<!-- Empty cell --><e>%s</e><!-- End Empty cell -->"
                        "<!-- ID cell --><i>%s</i><!-- End ID cell -->"
                        "<!-- Page footer --></html><!-- End Page footer -->"
                        "<!-- Trafic cell --><t>%s</t><!-- End Trafic cell -->"));
        // The detail row takes eleven values. The ninth is the percentage of missages_count over
        // all_mess: 45 of 60 gives 75,0, and 1 of 3 gives 33,3.
        writeTemplate(QStringLiteral("report_detail.htm"),
                      u("<!-- Page Header --><d><!-- End Page Header -->"
                        "<!-- Table header --><h1>%s</h1><!-- End Table header -->"
                        "<!-- Header --><th/><!-- End Header -->"
                        "<!-- Data row --><r>%s;%s;%s;%d;%.2f;%d;%d;%d;%.1f;%d;%.1f</r><!-- End Data row -->"
                        "<!-- Page footer --></d><!-- End Page footer -->"));
        // The traffic row shows zone, id, test name, the decoded event text and the count.
        writeTemplate(QStringLiteral("report_trafic.htm"),
                      u("<!-- Page Header --><t><!-- End Page Header -->"
                        "<!-- Table header --><h1>%s %d</h1><!-- End Table header -->"
                        "<!-- Header --><th/><!-- End Header -->"
                        "<!-- Data row --><r>%s;%s;%s;%s;%d</r><!-- End Data row -->"
                        "<!-- Page footer --></t><!-- End Page footer -->"));
    }

    void createFixtureTables()
    {
        // The result columns map to cells as follows: 1 is OK and 0 is No. A 2 in resultHI is the
        // Trafic cell "Tr", -1 is an Empty cell, and any other value such as 7 appears as the text
        // of an Empty cell. So ZN1's 1,1,2,1 renders as OK, OK, Tr, OK.
        exec(u("CREATE TABLE fx_devrep(stock, Row, Col, zn, id_dev, resultNU, resultLO, resultHI, resultKP)"));
        // 'ZN<3>' and the id ending in '&' check that the HTML reports escape text while the
        // summary keeps it raw.
        exec(u("INSERT INTO fx_devrep VALUES (7, 1, 1, 'ZN1', '861230041234561', 1, 1, 2, 1),"
               " (7, 1, 3, 'ZN<3>', '86123004123456&', 1, 0, -1, -1),"
               " (7, 2, 2, 'ZN5', 'D5', 0, 1, 1, 7),"
               " (7, 3, 1, 'ZN9', 'X9', 1, 1, 1, 1)"));   // below the rack
        exec(u("CREATE TABLE fx_detail(stock, ord, ZN, id, name, gsm_level, power_diff, sats, missages_count,"
               " all_mess, test_time, valid_percent)"));
        // Row 2 checks that NULL values print as zero and that an all_mess of 0 gives a percentage
        // of 0 rather than a division by zero. Row 3's NULL name prints as an empty field.
        exec(u("INSERT INTO fx_detail VALUES"
               " (7, 1, 'ZN1', '861230041234561', 'Нормальные условия', 23, 0.25, 9, 45, 60, 120, 96.5),"
               " (7, 2, 'ZN5', 'D5', 'Пониженная температура', NULL, NULL, NULL, 0, 0, NULL, NULL),"
               " (7, 3, 'ZN<3>', '86123004123456&', NULL, 31, 1.5, 4, 1, 3, 60, 100)"));
        exec(u("CREATE TABLE fx_flood(stock, Zn, ID, test, A_EVENT, A_COUNT)"));
        exec(u("INSERT INTO fx_flood VALUES (7, 'ZN1', '861230041234561', 'Нормальные условия', 3, 412)"));
        // The summary's device list is laid out from these positions. Only the first device and D5
        // have OBJECTS rows, so the device at 1,3 is printed with an empty number before " - ".
        exec(u("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (7, '861230041234561', 1, 1),"
               " (7, '86123004123456&', 1, 3), (7, 'D5', 2, 2), (7, 'X9', 3, 1)"));
        exec(u("INSERT INTO OBJECTS(ID, ID2) VALUES (1001, '861230041234561'), (1003, 'D5')"));
    }

    void setStatements()
    {
        // The overridden statements bind :stock to the chosen stock, so stock 8 later sees none of
        // these rows.
        dm->overrideStatement(u("qDeviceRep"), u("SELECT * FROM fx_devrep WHERE stock = :stock ORDER BY Row, Col"));
        dm->overrideStatement(u("qDeviceDetail"), u("SELECT * FROM fx_detail WHERE stock = :stock ORDER BY ord"));
        dm->overrideStatement(u("qPSI_TraficTest"), u("SELECT * FROM fx_flood WHERE stock = :stock"));
    }

    std::unique_ptr<BatchReports> reports;
    ReportContext ctx;
};

TEST_F(BatchReportsTest, OneRunWritesFourFilesOfOneStemAndShowsThree)
{
    reports->btReportClick(ctx);

    const QString stem = u("М-200_11_12_15_14_05");
    EXPECT_EQ(ctx.TestFile, stem);
    // The files are written in the order grid, detail, summary, traffic.
    EXPECT_EQ(reports->writtenFiles(),
              QStringList({resultPath(stem + u(".htm")), resultPath(stem + u("_detail.htm")),
                           resultPath(stem + u("_all.txt")), resultPath(stem + u("_trafic.htm"))}));
    // The text summary is written but not shown; the three HTML reports go to panes W, WD and WT
    // in write order.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], qMakePair(ReportPaneId::W, resultPath(stem + u(".htm"))));
    EXPECT_EQ(shown[1], qMakePair(ReportPaneId::WD, resultPath(stem + u("_detail.htm"))));
    EXPECT_EQ(shown[2], qMakePair(ReportPaneId::WT, resultPath(stem + u("_trafic.htm"))));

    // Rack grid: the header cell repeated per column, six cells per position,
    // free positions with two empty ID cells and four Empty cells, texts escaped.
    const QString freeCells = u("<i></i><i></i><e>Empty</e><e>Empty</e><e>Empty</e><e>Empty</e>");
    // The table header and column headers are not followed by CR LF, while each rack row opens
    // with "<tr>\r\n" and closes with "</tr>\r\n". Free positions use two empty ID cells and four
    // Empty cells.
    EXPECT_EQ(result(stem + u(".htm")),
              bytes(u("<html><h1>15|М-200</h1><tr><th/><th/><th/></tr>"
                      "<tr>\r\n"
                      "<i>ZN1</i><i>861230041234561</i><ok>OK</ok><ok>OK</ok><t>Tr</t><ok>OK</ok>")
                    + freeCells
                    + u("<i>ZN&lt;3&gt;</i><i>86123004123456&amp;</i><ok>OK</ok><no>No</no><e>Empty</e><e>Empty</e>"
                        "</tr>\r\n"
                        "<tr>\r\n")
                    + freeCells + u("<i>ZN5</i><i>D5</i><no>No</no><ok>OK</ok><ok>OK</ok><e>7</e>") + freeCells
                    + u("</tr>\r\n</html>\r\n")));

    // Detail: rows back to back; the percentage 45 of 60 is 75, of 0 is 0.
    EXPECT_EQ(result(stem + u("_detail.htm")),
              bytes(u("<d>\r\n<h1>М-200</h1>\r\n<th/>"
                      "<r>ZN1;861230041234561;Нормальные условия;23;0,25;9;45;60;75,0;120;96,5</r>"
                      "<r>ZN5;D5;Пониженная температура;0;0,00;0;0;0;0,0;0;0,0</r>"
                      "<r>ZN&lt;3&gt;;86123004123456&amp;;;31;1,50;4;1;3;33,3;60;100,0</r>"
                      "</d>\r\n")));

    // Traffic: every row ends with CR LF; the event code is shown as its text.
    const QString event = DecodeEventText(3, ctx.regional);
    // Guards against an empty decode, which would let the traffic comparison pass without checking
    // the event text.
    EXPECT_FALSE(event.isEmpty());
    EXPECT_EQ(result(stem + u("_trafic.htm")),
              bytes(u("<t>\r\n<h1>М-200 7</h1>\r\n<th/>\r\n<r>ZN1;861230041234561;Нормальные условия;") + event
                    + u(";412</r>\r\n</t>\r\n")));

    // The rack result table that the summary reads.
    ASSERT_EQ(ctx.arr.size(), 2);
    // ctx.arr is indexed [row - 1][col - 1], so rack position 1,3 is arr[0][2]; its cells hold the
    // unescaped texts.
    EXPECT_EQ(ctx.arr[0][2], QStringList({u("ZN<3>"), u("86123004123456&"), u("OK"), u("No"), u("Empty"), u("Empty")}));
    EXPECT_EQ(ctx.arr[1][0], QStringList({QString(), QString(), u("Empty"), u("Empty"), u("Empty"), u("Empty")}));
}

TEST_F(BatchReportsTest, TextSummaryLineForLine)
{
    reports->btReportClick(ctx);

    const QString heading = u("Отчет по испытаниям терминалов мобильных М-200");
    const QStringList lines = {
        heading + u("."),
        u("11.12.2015"),
        u("Номер теста 7"),
        u("IMEI - ID "),
        QString(),
        // The device at row 3 lies outside the 2 x 3 rack and is left out.
        rj(u("1001 - 861230041234561")) + QString(30, QLatin1Char(' ')) + rj(u(" - 86123004123456&")),
        QString(30, QLatin1Char(' ')) + rj(u("1003 - D5")) + QString(30, QLatin1Char(' ')),
        QString(),
        QString(),
        heading + u(" в нормальных условиях"),
        u("09:05-13:40"),
        QString(),
        u("ZN1 OK  NC ZN<3> OK "),
        u(" NC ZN5 No  NC "),
        QString(),
        heading + u(" при температуре - 30 градусов."),
        u("14:00-15:30"),
        QString(),
        u("ZN1 OK  NC ZN<3> No "),
        u(" NC ZN5 OK  NC "),
        QString(),
        heading + u(" при температуре + 55 градусов."),
        u("00:00-00:00"),
        QString(),
        u("ZN1 Tr  NC ZN<3> NC "),
        u(" NC ZN5 OK  NC "),
        QString(),
        heading + u(" контрольная проверка."),
        u("16:00-00:00"),
        QString(),
        u("ZN1 OK  NC ZN<3> NC "),
        u(" NC ZN5 7  NC "),
        QString(),
    };
    // Lines are joined with CR LF and the file also ends with CR LF. Each period section lists the
    // rack with "NC" for free positions and -1 results. Otherwise it shows the same words as the
    // grid, with the raw 7 where resultKP is 7.
    EXPECT_EQ(result(u("М-200_11_12_15_14_05_all.txt")), bytes(lines.join(u("\r\n")) + u("\r\n")));
}

TEST_F(BatchReportsTest, EmptyStockTakesItsSizeFromTheDatabase)
{
    // Stock 8 has a traffic row but no rack rows, detail rows or stored devices, so the grid and
    // detail reports are empty.
    exec(u("INSERT INTO fx_flood VALUES (8, 'Z', 'I', 'T', 3, 1)"));
    ctx.ReportTest = 8;
    ctx.Rows = 0;
    ctx.Cols = 0;
    reports->btReportClick(ctx);

    const QString stem = u("М-200_11_12_15_14_05");
    // With Cols 0 the header integer is 5 * 0 = 0, and the grid has one empty row.
    EXPECT_EQ(result(stem + u(".htm")), bytes(u("<html><h1>0|М-200</h1><tr></tr></html>\r\n")));
    EXPECT_EQ(result(stem + u("_detail.htm")), bytes(u("<d>\r\n<h1>М-200</h1>\r\n<th/></d>\r\n")));
    const QByteArray summary = result(stem + u("_all.txt"));
    EXPECT_TRUE(summary.startsWith(bytes(u("Отчет по испытаниям терминалов мобильных М-200.\r\n11.12.2015\r\n"
                                           "Номер теста 7\r\nIMEI - ID \r\n\r\n\r\n\r\n"))));
    EXPECT_TRUE(summary.endsWith(bytes(u(" контрольная проверка.\r\n16:00-00:00\r\n\r\n\r\n"))));

    // With devices stored the size comes from the largest row and column.
    exec(u("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (8, 'A', 4, 1), (8, 'B', 2, 5)"));
    ctx.Rows = 0;
    ctx.Cols = 0;
    reports->BuildGridReport(8, ctx);
    EXPECT_EQ(ctx.Rows, 4);
    EXPECT_EQ(ctx.Cols, 5);
    EXPECT_TRUE(result(stem + u(".htm")).startsWith(bytes(u("<html><h1>25|М-200</h1>"))));

    // The table header's integer is five times the columns: 40 for a rack of 8.
    ctx.Rows = 1;
    ctx.Cols = 8;
    reports->BuildGridReport(8, ctx);
    EXPECT_TRUE(result(stem + u(".htm")).startsWith(bytes(u("<html><h1>40|М-200</h1>"))));
}

TEST_F(BatchReportsTest, NoStockChosenDoesNothing)
{
    ctx.ReportTest = 0;
    reports->btReportClick(ctx);
    EXPECT_TRUE(reports->writtenFiles().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(ctx.TestFile.isEmpty());
    // The RESULTS directory is not even created when no stock is chosen.
    EXPECT_FALSE(QDir(resultPath(QString())).exists());
}

// A model name is data: each separator or control character becomes '_' in the
// file names and the reports are written inside RESULTS.
TEST_F(BatchReportsTest, AModelNameWithUnsafeCharactersNamesItsFilesWithUnderscores)
{
    const struct
    {
        QString model;
        QString stem;
    } cases[] = {
        {u("GPS/GLONASS-1"), u("GPS_GLONASS-1_11_12_15_14_05")},
        {u("../М-200"), u(".._М-200_11_12_15_14_05")},
        {u("a\\b"), u("a_b_11_12_15_14_05")},
        {u("M\x01"), u("M__11_12_15_14_05")},
        {u("12..3"), u("12..3_11_12_15_14_05")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        // Clearing RESULTS before each case makes resultFiles list only the files of this run.
        QDir(resultPath(QString())).removeRecursively();
        ctx.ModelSelectorText = c.model;
        reports->btReportClick(ctx);
        EXPECT_EQ(ctx.TestFile, c.stem);
        EXPECT_EQ(resultFiles(), QStringList({c.stem + u(".htm"), c.stem + u("_all.txt"), c.stem + u("_detail.htm"),
                                              c.stem + u("_trafic.htm")}));
        EXPECT_EQ(reports->writtenFiles().size(), 4);
    }
    // No report lands in the fixture directory itself, even for "../М-200"; the dots stay and only
    // the separator becomes '_'.
    EXPECT_TRUE(QDir(dir.path()).entryList({u("*.htm")}).isEmpty());
}

// A failure ends the run: what was written stays, nothing after it is built.
TEST_F(BatchReportsTest, AFailureEndsTheRunAndKeepsTheEarlierReports)
{
    const QString stem = u("М-200_11_12_15_14_05");
    struct FailureCase
    {
        const char* what;
        std::function<void()> arrange;
        int written;
        const char* message;
    };
    // Each case gives the set-up change, how many files are written before the error, and text the
    // error must contain. Up to 16 directives of width 65535 fit one pattern, so 17 break the
    // section bound. 15 fit one row, but 80 such rows break the report bound. A missing traffic
    // template fails only after three files are written.
    const FailureCase cases[] = {
        {"directive that does not fit",
         [&] {
             writeTemplate(u("report_detail.htm"), u("<!-- Data row --><r>%d</r><!-- End Data row -->"));
         },
         1, "report_detail.htm"},
        {"data row past the bound of a section",
         [&] {
             writeTemplate(u("report_detail.htm"),
                           u("<!-- Data row -->") + u("<r>%0:65535s</r>").repeated(17) + u("<!-- End Data row -->"));
         },
         1, "report_detail.htm, раздел \"Data row\""},
        {"rows past the bound of a report",
         [&] {
             writeTemplate(u("report_detail.htm"),
                           u("<!-- Data row -->") + u("<r>%0:65535s</r>").repeated(15) + u("<!-- End Data row -->"));
             dm->overrideStatement(u("qDeviceDetail"), u("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80)"
                                         " SELECT 'ZN' AS ZN, 'D' AS id, 'T' AS name, 0 AS gsm_level, 0 AS power_diff,"
                                         " 0 AS sats, 1 AS missages_count, 1 AS all_mess, 1 AS test_time,"
                                         " 100 AS valid_percent FROM n WHERE :stock > 0"));
         },
         1, "report_detail.htm, раздел \"Data row\""},
        {"database error", [&] { dm->overrideStatement(u("qDeviceDetail"), u("SELECT nonsense FROM nowhere")); }, 1, "qDeviceDetail"},
        {"missing template", [&] { QFile::remove(dir.filePath(u("PATTERNS/report_trafic.htm"))); }, 3,
         "report_trafic.htm"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(resultPath(QString())).removeRecursively();
        // Templates and statements are restored because the previous case changed them.
        writeTemplates();
        setStatements();
        c.arrange();
        try {
            reports->btReportClick(ctx);
            // Reached only if the run finished without throwing ReportError.
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.text().contains(u(c.message))) << e.text().toStdString();
        }
        EXPECT_EQ(reports->writtenFiles().size(), c.written);
        EXPECT_EQ(resultFiles().size(), c.written);
        // Only the grid and detail of the written files are shown, so three written files still
        // give two shown.
        EXPECT_EQ(shown.size(), std::min(c.written, 2));
        // shown is not reset by the fixture between cases, so it is cleared here.
        shown.clear();
    }
}
