// The intake when every record brings an identifier never heard before and a
// phase runs: 100,000 records through the intake (device file, journal, rack
// lookup) into the rack watch and its unknown-devices list, shown offscreen
// with its panel. The rate of the last 10,000 records against the first
// 10,000 shows whether the list slows the intake as it fills.

#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "bench/devicefiles.h"
#include "bench/messageintake.h"
#include "bench/rackgridmodel.h"
#include "bench/rackwatch.h"
#include "bench/ui/journal.h"
#include "bench/ui/unknowndevicespanel.h"
#include "device/mobile.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int Records = 100000;
constexpr int Slice = 10000;
// The event loop runs after this many records, as it does between bursts of the pipe.
constexpr int RecordsPerPass = 50;

QByteArray record(int n)
{
    TMobile m;
    m.RecTime = 46000.5 + n / 86400.0;
    m.ID.assign(QByteArray::number(352000000000000LL + n));
    m.SignType.assign("57");
    m.MessageCounter = n;
    m.Valid = true;
    m.SatCount = 9;
    m.GSMLevel = 21;
    m.Power = 12.5f;
    return m.MobileRec().toBytes();
}

void BM_DistinctUnknownIds(benchmark::State& state)
{
    std::vector<QByteArray> records;
    records.reserve(Records);
    for (int n = 0; n < Records; ++n)
        records.push_back(record(n));
    for (auto _ : state) {
        QTemporaryDir folder;
        const RegionalSettings regional = RegionalSettings::russian();
        QTextEdit log;
        QCheckBox cbZero;
        Journal journal(&log, &cbZero, regional);
        RackGridModel grid;
        grid.setSize(20, 50);
        DeviceFiles files(folder.path(), regional, [&](const QString& line) { journal.addPlainLine(line); });
        MessageIntake intake(&journal, &files, &grid, regional);
        RackWatch watch(&grid, regional);
        QObject::connect(&intake, &MessageIntake::deviceNotInGrid, &watch, &RackWatch::deviceNotInGrid);
        QTableView gridView;
        gridView.setModel(watch.activity());
        UnknownDevicesPanel panel(&watch, &gridView);
        panel.resize(400, 600);
        if (state.range(0) != 0)
            panel.show();
        watch.phaseStarted();

        QElapsedTimer clock;
        clock.start();
        qint64 firstNs = 0;
        qint64 lastStartNs = 0;
        for (int n = 0; n < Records; ++n) {
            if (n == Slice)
                firstNs = clock.nsecsElapsed();
            if (n == Records - Slice)
                lastStartNs = clock.nsecsElapsed();
            intake.handleMessage(records[size_t(n)]);
            if (n % RecordsPerPass == RecordsPerPass - 1)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const qint64 lastNs = clock.nsecsElapsed() - lastStartNs;
        state.counters["first_10k_rate"] = Slice / (double(firstNs) / 1e9);
        state.counters["last_10k_rate"] = Slice / (double(lastNs) / 1e9);
        state.counters["listed"] = watch.unknown()->rowCount();
        state.counters["unknown"] = double(watch.unknown()->heardCount());
    }
    state.SetItemsProcessed(state.iterations() * Records);
}
// Argument: 1 with the panel on screen, 0 the list alone.
BENCHMARK(BM_DistinctUnknownIds)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
