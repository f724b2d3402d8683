#include "overviewfixture.h"

#include "common/testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Headless Chromium with a profile of its own, nothing fetched besides the page.
class Browser
{
public:
    // Loads the page and, after stopAfterMs, writes its DOM (or, with a
    // screenshot path, a picture of it).
    void open(const QString& url, int stopAfterMs, const QString& screenshot = {})
    {
        QStringList args = {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                            QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                            QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                            QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + m_profile.path(),
                            QStringLiteral("--timeout=%1").arg(stopAfterMs)};
        if (screenshot.isEmpty())
            args << QStringLiteral("--dump-dom");
        else
            args << QStringLiteral("--screenshot=") + screenshot << QStringLiteral("--window-size=1280,900")
                 << QStringLiteral("--hide-scrollbars");
        args << url;
        m_process.start(qEnvironmentVariable("ORVEK_CHROMIUM", QStringLiteral("chromium")), args);
        ASSERT_TRUE(m_process.waitForStarted(10000)) << m_process.errorString().toStdString();
    }

    // The DOM it wrote, once it ended.
    QString dom()
    {
        EXPECT_TRUE(testsupport::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, 120000));
        return QString::fromUtf8(m_process.readAllStandardOutput());
    }

    ~Browser()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
};

// The count each identifier shows on the page.
QHash<QString, qint64> shownCounts(const QString& dom)
{
    QHash<QString, qint64> counts;
    static const QRegularExpression cell(QStringLiteral(R"re(<td[^>]*data-pos="\d+,\d+" data-id="([^"]*)" data-count="(\d+)")re"));
    for (const QRegularExpressionMatch& m : cell.globalMatch(dom)) {
        if (!m.captured(1).isEmpty())
            counts.insert(m.captured(1), m.captured(2).toLongLong());
    }
    return counts;
}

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
        if (IsSkipped())
            return;
        send(QStringLiteral("A-GOOD"), 10);
        send(QStringLiteral("A-FLOOD"), 150, 1, 1, true, 3);
        send(QStringLiteral("A-GAPS"), 10, 0, 10);
        send(QStringLiteral("A-NOFIX"), 10, 1, 1, false);
        for (int i = 1; i <= 4; ++i)
            send(QStringLiteral("B-%1").arg(i), 5 * i);
    }

    void expectCountsOfTheDatabase(const QString& dom)
    {
        const QHash<QString, qint64> shown = shownCounts(dom);
        EXPECT_EQ(shown.size(), 9);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            EXPECT_EQ(it.value(), countInRun(it.key())) << it.key().toStdString();
    }
};

TEST_F(OverviewBrowserTest, ThePageShowsEachPositionsCountAsTheDatabaseHasIt)
{
    startService();
    Browser browser;
    browser.open(url(), 4000);
    const QString dom = browser.dom();
    expectCountsOfTheDatabase(dom);
    EXPECT_TRUE(dom.contains(QStringLiteral("Слышно 4 из 5"))) << dom.left(2000).toStdString();
    EXPECT_TRUE(dom.contains(QStringLiteral("Идет  тест в НУ")));
}

// New rows reach an open page through its event stream; the time from their
// commit to the page is printed (the benchmark measures it).
TEST_F(OverviewBrowserTest, NewRowsReachAnOpenPage)
{
    startService();
    Browser browser;
    browser.open(url(), 8000);
    ASSERT_TRUE(testsupport::waitUntil([this] { return server->streams() >= 1; }, 30000));
    const qint64 before = countInRun(QStringLiteral("B-1"));
    send(QStringLiteral("B-1"), 7);
    send(QStringLiteral("A-SILENT"), 3);
    const qint64 committed = QDateTime::currentMSecsSinceEpoch();
    const QString dom = browser.dom();
    EXPECT_EQ(shownCounts(dom).value(QStringLiteral("B-1")), before + 7);
    EXPECT_EQ(shownCounts(dom).value(QStringLiteral("A-SILENT")), 3);
    expectCountsOfTheDatabase(dom);
    const qint64 changedAt = attribute(dom, QStringLiteral(R"re(data-changed-at="(\d+)")re")).toLongLong();
    std::printf("overview: rows committed -> page changed in %lld ms\n", static_cast<long long>(changedAt - committed));
}

TEST_F(OverviewBrowserTest, YieldAndParetoOnThePageEqualTheReportsFigures)
{
    finishPhases();
    startService();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    Browser browser;
    browser.open(url(QStringLiteral("/?from=%1&to=%1").arg(today)), 5000);
    const QString dom = browser.dom();
    EXPECT_EQ(attribute(dom, QStringLiteral(R"re(<tr data-model="Альфа" data-first="(\d+)")re")), QStringLiteral("5"));
    EXPECT_EQ(attribute(dom, QStringLiteral(R"re(<tr data-model="Альфа"[^>]*data-yield="([^"]*)")re")), QStringLiteral("20"));
    EXPECT_EQ(attribute(dom, QStringLiteral(R"re(<tr data-model="Бета"[^>]*data-yield="([^"]*)")re")), QStringLiteral("100"));
    const QString pareto = dom.mid(dom.indexOf(QStringLiteral("<div class=\"model\" data-model=\"Альфа\"")));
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
    const QString path = qEnvironmentVariable("ORVEK_SCREENSHOT", folder.filePath(QStringLiteral("overview.png")));
    Browser browser;
    browser.open(url(), 4000, path);
    browser.dom();
    EXPECT_TRUE(testsupport::readFileBytes(path).startsWith("\x89PNG"));
}
