/*
 * Checks the single-device reports. A lookup by factory number or by identifier fills three
 * templated pages: a result grid, a detail table and a traffic list. Each page is written into the
 * results folder and shown in panes W, WD and WT, in that order. The fixture swaps in short
 * templates whose sections are marked by HTML comments, and it points the six named lookup
 * statements at small fixture tables, so every expected byte can be spelled out. The traffic file
 * name comes from the context's TestFile, and a refused key leaves no file behind.
 */
#include "reports/unitreports.h"

#include "device/eventdecode.h"
#include "reports/templates.h"
#include "reports/reportsfixture.h"

// One device tested in stocks 7 and 9, found by factory number "ZN1" or by
// identifier "861230041234561", with compact templates and fixture statements.
class UnitReportsTest : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        // Stops here if the base fixture failed fatally, since dm and the results folder may then
        // be unusable.
        if (HasFatalFailure())
            return;
        // The grid rows are not in the template: the report wraps each stock in <tr>, puts its
        // number in the ID cell and its date in a <td> of its own, then picks an OK, Fail, Trafic
        // or Empty cell for each result column.
        writeTemplate(QStringLiteral("report_patt_one_unit.htm"),
                      u("<!-- Page Header --><u><!-- End Page Header -->"
                        "<!-- Table header --><h1>%s|%s|%s</h1><!-- End Table header -->"
                        "<!-- Header --><th/><!-- End Header -->"
                        "<!-- OK cell --><ok/><!-- End OK cell -->"
                        "<!-- Fail cell --><no/><!-- End Fail cell -->"
                        "<!-- Empty cell --><e>%</e><!-- End Empty cell -->"
                        "<!-- ID cell --><i>%s</i><!-- End ID cell -->"
                        "<!-- Page footer --></u><!-- End Page footer -->"
                        "<!-- Trafic cell --><t/><!-- End Trafic cell -->"));
        // The numeric fields use printf-style %.2f and %.1f, yet the expected pages show them with
        // a decimal comma.
        writeTemplate(QStringLiteral("report_detail_one_unit.htm"),
                      u("<!-- Page Header --><d><!-- End Page Header -->"
                        "<!-- Table header --><h1>%s|%s|%s</h1><!-- End Table header -->"
                        "<!-- Header --><th/><!-- End Header -->"
                        "<!-- Data row -->%s;%s;%s;%.2f;%s;%s;%s;%.1f;%s<!-- End Data row -->"
                        "<!-- Page footer --></d><!-- End Page footer -->"));
        // Unlike the other two pages, the traffic page is expected with CRLF after each section,
        // not only at the end.
        writeTemplate(QStringLiteral("report_trafic_one_unit.htm"),
                      u("<!-- Page Header --><t><!-- End Page Header -->"
                        "<!-- Table header --><h1>%s|%s|%s</h1><!-- End Table header -->"
                        "<!-- Header --><th/><!-- End Header -->"
                        "<!-- Data row --><r>%d;%s;%s;%d</r><!-- End Data row -->"
                        "<!-- Page footer --></t><!-- End Page footer -->"));

        // Stock 7 gives results 1, 0, 2 and -1 and stock 9 gives 1 in all four columns, so every
        // cell kind of the grid template is used.
        exec(u("CREATE TABLE fx_tests(zn, id, ord, model, dts, stk, rNU, rLo, rHi, rKP)"));
        exec(u("INSERT INTO fx_tests VALUES"
               " ('ZN1', '861230041234561', 1, 'М-200', '2015-12-11 14:05:00.000', 7, 1, 0, 2, -1),"
               " ('ZN1', '861230041234561', 2, 'М-200', '2016-01-02 08:00:07.000', 9, 1, 1, 1, 1)"));
        exec(u("CREATE TABLE fx_details(zn, id, ord, model, stk, tname, gsm, dif, sats, vmes, allmes, vp, tt)"));
        // The second detail row is NULL in every column past the stock, so the test can show how
        // missing values are printed.
        exec(u("INSERT INTO fx_details VALUES"
               " ('ZN1', '861230041234561', 1, 'М-200', 7, 'Нормальные условия', 23, 0.25, 9, 45, 60, 96.5, 120),"
               " ('ZN1', '861230041234561', 2, 'М-200', 9, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
        exec(u("CREATE TABLE fx_events(zn, id, ord, model, stk, test, ev, cnt)"));
        exec(u("INSERT INTO fx_events VALUES ('ZN1', '861230041234561', 1, 'М-200', 7, 'Нормальные условия', 3, 412)"));

        // Each kind reads the other key as its counterpart column.
        dm->overrideStatement(u("qTestsByZN"), u("SELECT model, id AS dev_id, dts, stk, rNU, rLo, rHi, rKP FROM fx_tests"
                                 " WHERE zn = :zn ORDER BY ord"));
        dm->overrideStatement(u("qTestsByID"), u("SELECT model, zn, dts, stk, rNU, rLo, rHi, rKP FROM fx_tests"
                                 " WHERE id = :id ORDER BY ord"));
        // This statement names its placeholder :ZN while the others use lowercase, and the test
        // still expects both detail rows by factory number, so the key must bind despite the case
        // difference.
        dm->overrideStatement(u("qDetailsByZN"), u("SELECT model, id AS dev_id, stk, tname, gsm, dif, sats, vmes, allmes, vp, tt"
                                   " FROM fx_details WHERE zn = :ZN ORDER BY ord"));
        dm->overrideStatement(u("qDetailsByID"), u("SELECT model, zn, stk, tname, gsm, dif, sats, vmes, allmes, vp, tt"
                                   " FROM fx_details WHERE id = :id ORDER BY ord"));
        dm->overrideStatement(u("qEventsByZN"), u("SELECT model, id, stk, test, ev, cnt FROM fx_events WHERE zn = :zn ORDER BY ord"));
        dm->overrideStatement(u("qEventsByID"), u("SELECT model, zn, stk, test, ev, cnt FROM fx_events WHERE id = :id ORDER BY ord"));

        // UnitReports gets the fixture's module, whose statements were just overridden, and the
        // fixture's recorder.
        reports = std::make_unique<UnitReports>(*dm, recorder());
        ctx = context();
        // The traffic page is named TestFile followed by one_unit_trafic.htm; clearing TestFile
        // leaves just one_unit_trafic.htm.
        ctx.TestFile = u("М-200_11_12_15_14_05");
    }

    std::unique_ptr<UnitReports> reports;
    ReportContext ctx;
};

TEST_F(UnitReportsTest, ByFactoryNumberAndByIdentifier)
{
    // The event cell is compared with whatever DecodeEventText gives for code 3 of fx_events, so
    // the test does not depend on the event wording.
    const QString event = DecodeEventText(3, ctx.regional);
    const QString header = u("<h1>М-200|ZN1|861230041234561</h1>");
    const QString trafic = u("М-200_11_12_15_14_05one_unit_trafic.htm");
    // Worked row for stock 7: rNU=1 gives <ok/>, rLo=0 gives <no/>, rHi=2 gives the traffic cell
    // <t/> and rKP=-1 gives the empty cell. Its dts 2015-12-11 14:05:00.000 is shown as 11.12.2015
    // 14:05:00.
    const QByteArray grid =
        bytes(u("<u>") + header
              + u("<th/><tr><i>7</i><td>11.12.2015 14:05:00</td><ok/><no/><t/><e>%</e></tr>"
                  "<tr><i>9</i><td>02.01.2016 08:00:07</td><ok/><ok/><ok/><ok/></tr></u>\r\n"));
    // NULL text fields print as nothing, while NULL dif and vp print as 0,00 and 0,0, which is how
    // stock 9's row reads.
    const QByteArray detail = bytes(u("<d>") + header
                                    + u("<th/><tr>7;Нормальные условия;23;0,25;9;45;60;96,5;120</tr>"
                                        "<tr>9;;;0,00;;;;0,0;</tr></d>\r\n"));
    const QByteArray events =
        bytes(u("<t>\r\n") + header + u("\r\n<th/>\r\n<r>7;Нормальные условия;") + event + u(";412</r>\r\n</t>\r\n"));

    reports->BitBtn2Click(u("ZN1"), ctx);
    // writtenFiles keeps the write order: grid, then detail, then traffic.
    EXPECT_EQ(reports->writtenFiles(),
              QStringList({resultPath(u("ZN1.htm")), resultPath(u("ZN1_detail.htm")), resultPath(trafic)}));
    EXPECT_EQ(result(u("ZN1.htm")), grid);
    EXPECT_EQ(result(u("ZN1_detail.htm")), detail);
    EXPECT_EQ(result(trafic), events);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], qMakePair(ReportPaneId::W, resultPath(u("ZN1.htm"))));
    EXPECT_EQ(shown[1], qMakePair(ReportPaneId::WD, resultPath(u("ZN1_detail.htm"))));
    EXPECT_EQ(shown[2], qMakePair(ReportPaneId::WT, resultPath(trafic)));

    // By identifier: the same pages; the detail file is named by the factory
    // number of the last row.
    QDir(resultPath(QString())).removeRecursively();
    // The results folder was emptied so that only this run's files are listed. The grid comes out
    // byte-identical because the by-identifier statement supplies zn where the other one supplied
    // the identifier.
    reports->BitBtn3Click(u("861230041234561"), ctx);
    // The file lists expected from resultFiles are written in name order, not write order.
    EXPECT_EQ(resultFiles(), QStringList({u("861230041234561.htm"), u("ZN1_detail.htm"), trafic}));
    EXPECT_EQ(result(u("861230041234561.htm")), grid);
    EXPECT_EQ(result(u("ZN1_detail.htm")), detail);
    EXPECT_EQ(result(trafic), events);
}

TEST_F(UnitReportsTest, UnknownAndEmptyKeysYieldEmptyPages)
{
    // By identifier with no device: empty model and counterpart, the key
    // escaped in the page, "_detail.htm", and before any batch run the
    // traffic report goes to "one_unit_trafic.htm".
    ctx.TestFile.clear();
    reports->BitBtn3Click(u("no<dev>"), ctx);
    EXPECT_EQ(resultFiles(), QStringList({u("_detail.htm"), u("no<dev>.htm"), u("one_unit_trafic.htm")}));
    // With no matching row, the model and counterpart slots of the header stay empty. The key goes
    // into the last slot HTML-escaped, while the file name keeps its raw characters.
    EXPECT_EQ(result(u("no<dev>.htm")), bytes(u("<u><h1>||no&lt;dev&gt;</h1><th/></u>\r\n")));
    EXPECT_EQ(result(u("_detail.htm")), bytes(u("<d><h1>||no&lt;dev&gt;</h1><th/></d>\r\n")));
    EXPECT_EQ(result(u("one_unit_trafic.htm")), bytes(u("<t>\r\n<h1>||no&lt;dev&gt;</h1>\r\n<th/>\r\n</t>\r\n")));

    // An empty factory number writes ".htm" and "_detail.htm".
    QDir(resultPath(QString())).removeRecursively();
    reports->BitBtn2Click(QString(), ctx);
    EXPECT_EQ(resultFiles(), QStringList({u(".htm"), u("_detail.htm"), u("one_unit_trafic.htm")}));
    // Here every header slot is empty, the key's included.
    EXPECT_EQ(result(u(".htm")), bytes(u("<u><h1>||</h1><th/></u>\r\n")));
}

// The operator's key must name a file: what would leave RESULTS or is no file
// name is refused; dots inside a name are fine.
TEST_F(UnitReportsTest, KeysThatWouldLeaveResultsAreRefused)
{
    // Each key either climbs out with .., holds a slash or a backslash, or holds a line break.
    for (const QString& key : {u("../ZN1"), u("a/b"), u("..\\x"), u("ZN\n1")}) {
        SCOPED_TRACE(key.toStdString());
        try {
            reports->BitBtn2Click(key, ctx);
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            // The message must quote the key; only the key's first two characters are compared.
            EXPECT_TRUE(e.text().contains(key.left(2))) << e.text().toStdString();
        }
        // A refused key shows no pane.
        EXPECT_TRUE(shown.isEmpty());
    }
    // Nor is any file written for any of the refused keys.
    EXPECT_TRUE(resultFiles().isEmpty());

    // With no matching rows, all three pages are still written, the traffic one under TestFile's
    // name.
    reports->BitBtn2Click(u("12..3"), ctx);
    EXPECT_EQ(resultFiles(), QStringList({u("12..3.htm"), u("12..3_detail.htm"), u("М-200_11_12_15_14_05one_unit_trafic.htm")}));
}

// A factory number read from the database names the detail file with each
// unsafe character as '_', and the traffic report still follows.
TEST_F(UnitReportsTest, AFactoryNumberFromTheDatabaseNamesItsFileWithUnderscores)
{
    // This details row for identifier X1 carries factory number 12/345, whose slash becomes an
    // underscore in 12_345_detail.htm; X1 has no tests or events rows.
    exec(u("INSERT INTO fx_details VALUES ('12/345', 'X1', 1, 'М', 1, 't', 1, 1, 1, 1, 1, 1, 1)"));
    reports->BitBtn3Click(u("X1"), ctx);
    EXPECT_EQ(resultFiles(), QStringList({u("12_345_detail.htm"), u("X1.htm"), u("М-200_11_12_15_14_05one_unit_trafic.htm")}));
}
