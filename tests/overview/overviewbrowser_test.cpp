/*
 * Browser tests of the overview page. Each test starts the service over the fixture's two racks,
 * opens the page in a headless browser and polls its DOM until it reaches the expected state. It
 * then checks the figures the page renders against the database or the report figures. Counts and
 * statistics are read from data attributes, not from visible text, and each wait is bounded at 30
 * s.
 */
#include "headlessbrowser.h"
#include "overviewfixture.h"

#include "common/testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The count each identifier shows on the page.
QHash<QString, qint64> shownCounts(const QString& dom)
{
    QHash<QString, qint64> counts;
    // Only cells carrying data-pos, data-id and data-count in that order match. Cells with an
    // empty data-id are left out, so the hash holds one entry per identified cell.
    static const QRegularExpression cell(QStringLiteral(R"re(<td[^>]*data-pos="\d+,\d+" data-id="([^"]*)" data-count="(\d+)")re"));
    for (const QRegularExpressionMatch& m : cell.globalMatch(dom)) {
        if (!m.captured(1).isEmpty())
            counts.insert(m.captured(1), m.captured(2).toLongLong());
    }
    return counts;
}

// Returns the first capture group of the pattern's first match, or an empty string when nothing
// matches.
QString attribute(const QString& dom, const QString& pattern)
{
    return QRegularExpression(pattern).match(dom).captured(1);
}

} // namespace

class OverviewBrowserTest : public OverviewTest
{
protected:
    void SetUp() override
    {
        OverviewTest::SetUp();
        // A skipped base setup leaves no database, so no rows are written.
        if (IsSkipped())
            return;
        sendSampleRows();
    }

    // The counts of the database, read once.
    QHash<QString, qint64> databaseCounts()
    {
        QHash<QString, qint64> counts;
        // All nine devices of both stocks are included. A-SILENT counts 0 until a test sends it
        // messages.
        for (const char* id : {"A-GOOD", "A-FLOOD", "A-SILENT", "A-GAPS", "A-NOFIX", "B-1", "B-2", "B-3", "B-4"})
            counts.insert(QString::fromLatin1(id), countInRun(QString::fromLatin1(id)));
        return counts;
    }

    // The page once every position shows the database's count.
    QString pageShowing(HeadlessBrowser& browser, const QHash<QString, qint64>& expected)
    {
        // Waits until the whole map of shown counts equals the expected one; if time runs out, the
        // EXPECT reports the last DOM read.
        const QString dom = browser.waitForDom([&](const QString& d) { return shownCounts(d) == expected; }, 30000);
        EXPECT_EQ(shownCounts(dom), expected) << browser.error().toStdString();
        return dom;
    }

    void openPage(HeadlessBrowser& browser, const QString& path = QStringLiteral("/"))
    {
        ASSERT_TRUE(browser.open(url(path))) << browser.error().toStdString();
    }
};

TEST_F(OverviewBrowserTest, ThePageShowsEachPositionsCountAsTheDatabaseHasIt)
{
    startService();
    HeadlessBrowser browser;
    openPage(browser);
    const QString dom = pageShowing(browser, databaseCounts());
    // Stock A has five placed devices and four heard, since A-SILENT has no messages; the page's
    // summary must say so.
    EXPECT_TRUE(dom.contains(QStringLiteral("Слышно 4 из 5")));
    EXPECT_TRUE(dom.contains(QStringLiteral("Идет  тест в НУ")));
}

// New rows reach an open page through its event stream; the time from their
// commit to the page is printed (the benchmark measures it).
TEST_F(OverviewBrowserTest, NewRowsReachAnOpenPage)
{
    startService();
    HeadlessBrowser browser;
    openPage(browser);
    pageShowing(browser, databaseCounts());
    const qint64 before = countInRun(QStringLiteral("B-1"));
    // The rows arrive after the page has settled, so only the event stream can bring them.
    // A-SILENT goes from 0 to 3.
    send(QStringLiteral("B-1"), 7);
    send(QStringLiteral("A-SILENT"), 3);
    // The printed latency is the page's data-changed-at stamp minus this moment, which is taken
    // right after the rows are stored.
    const qint64 committed = QDateTime::currentMSecsSinceEpoch();
    const QHash<QString, qint64> expected = databaseCounts();
    EXPECT_EQ(expected.value(QStringLiteral("B-1")), before + 7);
    EXPECT_EQ(expected.value(QStringLiteral("A-SILENT")), 3);
    const QString dom = pageShowing(browser, expected);
    const qint64 changedAt = attribute(dom, QStringLiteral(R"re(data-changed-at="(\d+)")re")).toLongLong();
    std::printf("overview: rows committed -> page changed in %lld ms\n", static_cast<long long>(changedAt - committed));
}

TEST_F(OverviewBrowserTest, YieldAndParetoOnThePageEqualTheReportsFigures)
{
    // The phases finish before the service starts. The period statistics for today then give Альфа
    // 5 first-tested devices with a yield of 20 (1 good of 5) and Бета a yield of 100.
    finishPhases();
    startService();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    HeadlessBrowser browser;
    openPage(browser, QStringLiteral("/?from=%1&to=%1").arg(today));
    // data-stats-at appears once the statistics are rendered, so the checks below only read after
    // that.
    const QString dom = browser.waitForDom([](const QString& d) { return d.contains(QStringLiteral("data-stats-at")); }, 30000);
    EXPECT_EQ(attribute(dom, QStringLiteral(R"re(<tr data-model="Альфа" data-first="(\d+)")re")), QStringLiteral("5"));
    EXPECT_EQ(attribute(dom, QStringLiteral(R"re(<tr data-model="Альфа"[^>]*data-yield="([^"]*)")re")), QStringLiteral("20"));
    EXPECT_EQ(attribute(dom, QStringLiteral(R"re(<tr data-model="Бета"[^>]*data-yield="([^"]*)")re")), QStringLiteral("100"));
    // Cause counts are read from Альфа's model block onward, so the first match of each cause
    // belongs to Альфа.
    const QString pareto = dom.mid(dom.indexOf(QStringLiteral("<div class=\"model\" data-model=\"Альфа\"")));
    // Each of stock A's four failing devices stands for a different cause, so every count is 1.
    for (const char* cause : {"flood", "silent", "delivery", "valid"})
        EXPECT_EQ(attribute(pareto, QStringLiteral(R"re(data-cause="%1" data-count="(\d+)")re").arg(QLatin1String(cause))),
                  QStringLiteral("1"))
            << cause;
    EXPECT_TRUE(dom.contains(QStringLiteral("Альфа: отказов 4")));
}

// ORVEK_SCREENSHOT names where the picture for the README goes; a temporary file otherwise.
TEST_F(OverviewBrowserTest, APictureOfThePage)
{
    startService();
    QTemporaryDir folder;
    // The environment variable wins when set; otherwise the picture goes into a folder that is
    // removed when the test ends.
    const QString path = qEnvironmentVariable("ORVEK_SCREENSHOT", folder.filePath(QStringLiteral("overview.png")));
    HeadlessBrowser browser;
    openPage(browser);
    pageShowing(browser, databaseCounts());
    // Also waits for the statistics, so the picture shows the whole page.
    testsupport::waitUntil([&] { return browser.dom().contains(QStringLiteral("data-stats-at")); }, 30000);
    testsupport::writeFileBytes(path, browser.screenshot());
    // A PNG file begins with the byte 0x89 followed by "PNG".
    EXPECT_TRUE(testsupport::readFileBytes(path).startsWith("\x89PNG"));
}
