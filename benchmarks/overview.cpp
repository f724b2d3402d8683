// The overview service on a PostgreSQL server: the page data of 20 racks of
// 1000 positions in a phase, read from the kept run sums and made into the
// page's JSON; an hour of updates (one read a second, rows arriving) with the
// memory of the process before and after; and the time from rows committed on
// the server to the event a page receives. The server is a throwaway cluster
// started here (scripts/pg-cluster.sh).

#include "httpclientbench.h"
#include "livefeed.h"
#include "overviewdatabase.h"
#include "overviewserver.h"
#include "connectionlimits.h"
#include "periodstats.h"

#include "base/settings.h"
#include "storage/datamodule.h"
#include "storage/traffic/trafficsinkfactory.h"
#include "storage/traffic/trafficrecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int Racks = 20;
constexpr int Rows = 25;
constexpr int Cols = 40;

QString deviceId(int rack, int place)
{
    return QStringLiteral("R%1-%2").arg(rack, 2, 10, QLatin1Char('0')).arg(place, 4, 10, QLatin1Char('0'));
}

// The cluster, a database with the racks in phase 1 and a few messages of
// every device, for the whole run.
class Site
{
public:
    Site()
    {
        m_state = m_dir.filePath(QStringLiteral("cluster.env"));
        QProcess::execute(QStringLiteral(ORVEK_SOURCE_DIR "/scripts/pg-cluster.sh"), {QStringLiteral("start"), m_state});
        QFile file(m_state);
        file.open(QIODevice::ReadOnly);
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            const QString key = text.section(QLatin1Char('='), 0, 0), value = text.section(QLatin1Char('='), 1);
            if (key == QLatin1String("PGHOST"))
                m_host = value;
            else if (key == QLatin1String("PGPORT"))
                m_port = value;
            else if (key == QLatin1String("PGUSER"))
                settings.User = value;
            else if (key == QLatin1String("PGPASSWORD"))
                settings.Password = value;
        }
        settings.Provider = QStringLiteral("Provider=PostgreSQL;Data Source=%1,%2;Initial Catalog=postgres").arg(m_host, m_port);
        dm.applySettings(settings);
        dm.setSchemaUpgrade(true);
        ok = dm.open();
        if (!ok)
            return;
        const int model = dm.addModel(QStringLiteral("Бенч"));
        for (int r = 0; r < Racks; ++r) {
            const int stock = dm.AddStock(model, Rows, Cols);
            QSqlQuery query(dm.DB);
            query.exec(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) "
                                      "SELECT %1, 'R' || lpad('%2', 2, '0') || '-' || lpad(g::text, 4, '0'), "
                                      "g / %3 + 1, g % %3 + 1 FROM generate_series(0, %4) g")
                           .arg(stock).arg(r).arg(Cols).arg(Rows * Cols - 1));
            dm.AddPSITest(1, stock);
        }
        for (int round = 0; round < 3; ++round)
            sendEveryDevice();
    }

    ~Site()
    {
        m_recorder.reset();
        dm.close();
        QProcess::execute(QStringLiteral(ORVEK_SOURCE_DIR "/scripts/pg-cluster.sh"), {QStringLiteral("stop"), m_state});
    }

    // One message of every device of the racks, or of the given ones.
    void send(const QList<QString>& ids)
    {
        if (!m_recorder)
            m_recorder = std::make_unique<TrafficRecorder>(TrafficStores::open(dm.DB),
                                                           m_dir.filePath(TrafficRecorder::refusedFileName()));
        TrafficRecorder& recorder = *m_recorder;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QString& id : ids) {
            TrafficRow row;
            row.id_dev = id;
            row.receivedMs = now;
            row.cnt = ++m_counter;
            row.valid = true;
            row.sign_type = QStringLiteral("57");
            recorder.add(std::move(row));
        }
        recorder.flush();
    }

    void sendEveryDevice()
    {
        QList<QString> ids;
        for (int r = 0; r < Racks; ++r)
            for (int p = 0; p < Rows * Cols; ++p)
                ids << deviceId(r, p);
        send(ids);
    }

    TSettings settings;
    TDM dm;
    bool ok = false;

private:
    QTemporaryDir m_dir;
    QString m_state;
    QString m_host;
    QString m_port;
    int m_counter = 0;
    std::unique_ptr<TrafficRecorder> m_recorder;
};

Site& site()
{
    static Site s;
    return s;
}

qint64 residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    return statm.readAll().split(' ').value(1).toLongLong() * 4;
}

// The page data of every rack, as each poll makes it: the runs and the
// counts read, the positions kept from an earlier read (read anew every few
// seconds).
void BM_PageData20x1000(benchmark::State& state)
{
    if (!site().ok)
        return state.SkipWithError("no PostgreSQL cluster");
    OverviewDatabase database(site().settings);
    LiveFeed feed(database, 120, 1000);
    for (auto _ : state) {
        feed.refresh();
        benchmark::DoNotOptimize(feed.current().size());
    }
    state.counters["bytes"] = double(feed.current().size());
}
BENCHMARK(BM_PageData20x1000)->Unit(benchmark::kMillisecond)->MinTime(3);

// The first poll of a feed, or one after the runs changed: the positions too.
void BM_PageData20x1000WithPositions(benchmark::State& state)
{
    if (!site().ok)
        return state.SkipWithError("no PostgreSQL cluster");
    OverviewDatabase database(site().settings);
    for (auto _ : state) {
        LiveFeed feed(database, 120, 1000);
        feed.refresh();
        benchmark::DoNotOptimize(feed.current().size());
    }
}
BENCHMARK(BM_PageData20x1000WithPositions)->Unit(benchmark::kMillisecond)->MinTime(3);

// The feed of the site's database served on 127.0.0.1, as the service runs it.
struct ServedFeed
{
    OverviewDatabase database{site().settings};
    LiveFeed feed{database, 120, 1000};
    OverviewServer server{feed, [](const QDate&, const QDate&) { return QByteArray(); }, {}};
    GuardedTcpServer* listener = nullptr;

    ServedFeed()
    {
        listener = new GuardedTcpServer(ConnectionBounds{}, std::nullopt);
        listener->listen(QHostAddress::LocalHost, 0);
        server.bind(listener);
    }
};

// An hour of updates: 3600 polls (ORVEK_BENCH_POLLS for fewer), ten devices
// heard before every one, a page connected to the event stream; the process's
// resident memory after the first sixth of them, at the half and at the end.
void BM_HourOfUpdates(benchmark::State& state)
{
    if (!site().ok)
        return state.SkipWithError("no PostgreSQL cluster");
    ServedFeed served;
    LiveFeed& feed = served.feed;
    EventStreamClient page(served.listener->serverPort());
    qint64 before = 0;
    qint64 half = 0;
    qint64 after = 0;
    const int polls = qEnvironmentVariableIntValue("ORVEK_BENCH_POLLS") > 0 ? qEnvironmentVariableIntValue("ORVEK_BENCH_POLLS") : 3600;
    for (auto _ : state) {
        for (int poll = 0; poll < polls; ++poll) {
            if (poll == polls / 6)
                before = residentKb();   // after the first ten minutes: the caches are made
            if (poll == polls / 2)
                half = residentKb();
            QList<QString> ids;
            for (int d = 0; d < 10; ++d)
                ids << deviceId(poll % Racks, (poll * 10 + d) % (Rows * Cols));
            site().send(ids);
            feed.refresh();
            page.read();
        }
        after = residentKb();
    }
    state.counters["polls"] = polls;
    state.counters["rss_kb_at_sixth"] = double(before);
    state.counters["rss_kb_at_half"] = double(half);
    state.counters["rss_kb_at_end"] = double(after);
    state.counters["events_received"] = double(page.events());
}
BENCHMARK(BM_HourOfUpdates)->Unit(benchmark::kSecond)->Iterations(1);

// From rows committed on the server to the event on an open page, the feed
// polling once a second as the service does.
void BM_RowToPageLatency(benchmark::State& state)
{
    if (!site().ok)
        return state.SkipWithError("no PostgreSQL cluster");
    ServedFeed served;
    LiveFeed& feed = served.feed;
    feed.start();
    EventStreamClient page(served.listener->serverPort());
    page.waitForEvents(1, 10000);
    double worst = 0;
    int sample = 0;
    for (auto _ : state) {
        const int seen = page.events();
        site().send({deviceId(0, sample++ % (Rows * Cols))});
        QElapsedTimer timer;
        timer.start();
        page.waitForEvents(seen + 1, 10000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_RowToPageLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
