/*
 * Covers the template layer end to end. It checks how CutSection takes one marked section out of a
 * text, and the order in which the detail and grid section sets are cut. It checks that loading a
 * file joins its lines in the code page and replaces the whole global section set. Finally, every
 * template listed by templateContracts must render with exactly the arguments the program passes.
 * That last test reads the PATTERNS folder of the source tree itself.
 */
#include "base/codepage.h"
#include "base/programfolder.h"
#include "base/regionalsettings.h"
#include "common/testsupport.h"
#include "reports/templatecontract.h"
#include "reports/templates.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a QString from the UTF-8 bytes of a literal, for the Cyrillic text of the tests.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(Templates, CutSectionTakesTheFirstPairAndRemovesItOnlyWhenNotEmpty)
{
    // One case holds the input, the section CutSection must return, and the text that must remain
    // afterwards.
    struct CutCase
    {
        const char* text;
        const char* section;
        const char* remains;
    };
    // In the first case, the text between the first start marker and the next end marker comes
    // back, and it leaves the input together with both markers, giving "ab". Whenever the result
    // is empty, the input stays as it was.
    const CutCase cases[] = {
        {"a<S>x y</S>b", "x y", "ab"},
        {"a x</S>b", "", "a x</S>b"},                   // no start marker
        {"a<S>x b", "", "a<S>x b"},                     // no end marker
        {"</S>a<S>b", "", "</S>a<S>b"},                 // end marker only before the start
        {"a<S></S>b", "", "a<S></S>b"},                 // empty section stays in the text
        {"<S>1</S><S>2</S>", "1", "<S>2</S>"},          // only the first pair is cut
        {"<S><S>in</S></S>", "<S>in", "</S>"},          // the first end marker closes
    };
    for (const CutCase& c : cases) {
        // Names the failing case's input in the test output.
        SCOPED_TRACE(c.text);
        QString pattern = u(c.text);
        // CutSection changes pattern in place, which is why the remaining text is checked on the
        // same variable.
        EXPECT_EQ(CutSection(pattern, QStringLiteral("<S>"), QStringLiteral("</S>")), u(c.section));
        EXPECT_EQ(pattern, u(c.remains));
    }
}

TEST(Templates, SectionSetsFollowTheCuttingOrder)
{
    // Detail set: a Data row nested in the Header belongs to the Header; a
    // Page header is not taken for a Header; an empty section leaves its
    // neighbours intact; lower-case "Page header" is not the marker.
    const RowSectionSet detail = cutRowSections(u(
        "<!DOCTYPE html><!-- Page Header -->P<!-- End Page Header -->"
        "<!-- Table header --><!-- End Table header -->"
        "<!-- Header -->H<!-- Data row -->D<!-- End Data row --><!-- End Header -->"
        "<!-- Page footer -->F<!-- End Page footer -->"));
    EXPECT_EQ(detail.PageHeader, QStringLiteral("P"));
    EXPECT_EQ(detail.TableHeader, QString());
    EXPECT_EQ(detail.Header, u("H<!-- Data row -->D<!-- End Data row -->"));
    EXPECT_EQ(detail.DataRow, QString());
    EXPECT_EQ(detail.PageFooter, QStringLiteral("F"));

    // The lower-case pair comes first but is not matched. PageHeader therefore comes from the
    // capitalised pair behind it. Header is empty because the text has no Header markers.
    const RowSectionSet noHeader = cutRowSections(u("<!-- page header -->x<!-- End page header -->"
                                                   "<!-- Page Header -->P<!-- End Page Header -->"));
    EXPECT_EQ(noHeader.PageHeader, QStringLiteral("P"));
    EXPECT_EQ(noHeader.Header, QString());

    // Grid set: a Page footer nested in the ID cell is removed from the footer
    // first; the ID cell, cut later, then holds the rest.
    const GridSectionSet grid = cutGridSections(u(
        "<!-- OK cell -->ok<!-- End OK cell --><!-- Fail cell -->no<!-- End Fail cell -->"
        "<!-- Empty cell -->e<!-- End Empty cell --><!-- Trafic cell -->tr<!-- End Trafic cell -->"
        "<!-- ID cell -->[<!-- Page footer -->F<!-- End Page footer -->]<!-- End ID cell -->"));
    EXPECT_EQ(grid.OkCell, QStringLiteral("ok"));
    EXPECT_EQ(grid.FailCell, QStringLiteral("no"));
    EXPECT_EQ(grid.EmptyCell, QStringLiteral("e"));
    EXPECT_EQ(grid.TraficCell, QStringLiteral("tr"));
    EXPECT_EQ(grid.IdCell, u("[<!-- Page footer -->F<!-- End Page footer -->]"));
    EXPECT_EQ(grid.PageFooter, QString());
}

TEST(Templates, LoadingJoinsLinesInTheCodePageAndReplacesTheWholeSet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProgramFolder::set(dir.path());
    const CodePage cp1251("CP1251");
    testsupport::writeFileBytes(dir.filePath(QStringLiteral("PATTERNS/t.htm")),
                                cp1251.encode(u("<!-- Page Header --><h1>Отчет\r\n по тестам</h1>\r\n"
                                                "<!-- End Page\r\n Header -->\r\n"
                                                "<!-- Table header --><b>%\r\ns</b><!-- End Table header -->\n"
                                                "<!-- Header -->H<!-- End Header -->")));
    // The sections land in the global DetailSections. Line breaks are dropped on reading:
    // "Отчет\r\n по тестам" becomes "Отчет по тестам", keeping the leading space of the next line.
    // A marker split across lines, like the End Page Header, is still found, and "%\r\ns" becomes
    // a plain "%s".
    LoadDetailTemplate(QStringLiteral("t.htm"), "CP1251");
    EXPECT_EQ(DetailSections.PageHeader, u("<h1>Отчет по тестам</h1>"));
    EXPECT_EQ(DetailSections.TableHeader, QStringLiteral("<b>%s</b>"));
    EXPECT_EQ(DetailSections.Header, QStringLiteral("H"));

    // The second file holds only a Data row. The fields filled by the first load come back empty,
    // so loading replaces the set instead of merging into it.
    testsupport::writeFileBytes(dir.filePath(QStringLiteral("PATTERNS/t.htm")),
                                QByteArray("<!-- Data row -->d<!-- End Data row -->"));
    LoadDetailTemplate(QStringLiteral("t.htm"), "CP1251");
    EXPECT_EQ(DetailSections.PageHeader, QString());
    EXPECT_EQ(DetailSections.Header, QString());
    EXPECT_EQ(DetailSections.DataRow, QStringLiteral("d"));

    // A missing file must raise a ReportError whose text names the file. If nothing is thrown, the
    // test records a failure.
    try {
        LoadGridTemplate(QStringLiteral("missing.htm"), "CP1251");
        ADD_FAILURE() << "no error for a missing template";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("missing.htm"))) << e.text().toStdString();
    }
}

// Every shipped template: CP1251 with CR LF, every section of its set found,
// every formatted section taking exactly the arguments the program passes and
// showing each of them, no directive left in the rendered page.
TEST(Templates, ShippedTemplatesRenderCompletely)
{
    const QString folder = QStringLiteral(ORVEK_SOURCE_DIR) + QStringLiteral("/PATTERNS/");
    // Matches a directive left unreplaced: a percent sign, then any of index colon, minus, width,
    // dot, star and precision, then a type letter in either case.
    const QRegularExpression leftDirective(QStringLiteral("%[-0-9.*:]*[duxefgnmsDUXEFGNMS]"));
    RegionalSettings regional;
    for (const TemplateContract& contract : templateContracts()) {
        SCOPED_TRACE(contract.fileName.toStdString());
        const QByteArray bytes = testsupport::readFileBytes(folder + contract.fileName);
        ASSERT_FALSE(bytes.isEmpty());
        // Each LF must be part of a CR LF pair, so a single bare LF makes the counts differ.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends with CR LF";
        const QString decoded = CodePage("CP1251").decode(bytes);
        EXPECT_FALSE(decoded.contains(QLatin1Char('?'))) << "only characters of the code page";
        EXPECT_TRUE(decoded.contains(QStringLiteral("charset=\"windows-1251\"")));

        // The sections are cut from the text as the program reads it. The raw decode above serves
        // only the byte-level checks.
        const QString text = readTemplateText(folder + contract.fileName, "CP1251");
        const QList<QPair<QString, QString>> sections = contract.kind == TemplateKind::Grid
                                                            ? sectionList(cutGridSections(text))
                                                            : sectionList(cutRowSections(text));
        QString page;
        for (const auto& [name, section] : sections) {
            SCOPED_TRACE(name.toStdString());
            // Every section of the set must be found, so an empty result fails even where the
            // template needs no arguments.
            EXPECT_FALSE(section.isEmpty()) << "section not found";
            const FormattedSection* formatted = contract.formattedSection(name);
            // A section with no contract entry takes no arguments and goes into the page
            // unchanged.
            if (!formatted) {
                page += section;
                continue;
            }
            QList<bool> used(formatted->arguments.size(), false);
            qsizetype next = 0;
            for (const PatternDirective& d : parsePattern(section)) {
                // A directive with an index uses that argument. One without an index takes the
                // argument after the previous directive. For "%s %1:d %s" this gives 0, then 1,
                // then 2.
                const qsizetype index = d.index >= 0 ? d.index : next;
                ASSERT_LT(index, formatted->arguments.size()) << d.text.toStdString();
                // The kind each directive expects must match the kind the program passes at that
                // position.
                EXPECT_EQ(d.argKind(), formatted->arguments[index]) << d.text.toStdString();
                used[index] = true;
                next = index + 1;
            }
            // The integer of the rack-grid table header may go unused.
            for (qsizetype i = 0; i < used.size(); ++i) {
                const bool rackWidth = contract.fileName == QLatin1String("report_patt.htm")
                                       && name == QLatin1String("Table header") && i == 0;
                if (!rackWidth) {
                    // Any argument no directive reached is reported by its position.
                    EXPECT_TRUE(used[i]) << "argument " << i << " not shown";
                }
            }
            // Rendering each section with the contract's sample arguments, HTML-escaped, must
            // leave no directive behind. The sections are joined in cut order to form the whole
            // page.
            page += formatPattern(section, formatted->sample, regional, TextArgs::HtmlEscaped);
        }
        EXPECT_FALSE(page.contains(leftDirective)) << page.toStdString();
        // The closing tag proves that the section holding the end of the document was among those
        // cut.
        EXPECT_TRUE(page.contains(QStringLiteral("</html>")));
    }
}
