// In-process costs of the per-record and per-row work: a record read and
// decoded with its two text forms, event decoding, the rack-grid lookup, and a
// report data row through the pattern formatter. One core, no I/O.

#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "bench/rackgridmodel.h"
#include "device/eventdecode.h"
#include "device/eventtables.h"
#include "device/mobile.h"
#include "device/textbuffer.h"
#include "device/textformcontext.h"
#include "device/mobilerecord.h"
#include "reports/patternformat.h"
#include "reports/templates.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

const RegionalSettings& regional()
{
    static const RegionalSettings settings = RegionalSettings::russian();
    return settings;
}

// Every event code the tables of a family name, one per row and range number.
std::vector<int> familyCodes(EventTables::Family family)
{
    std::vector<int> codes;
    for (const EventTables::Row& row : EventTables::rows(family)) {
        if (row.step == 0) {
            codes.push_back(row.base);
            continue;
        }
        for (int n = row.nFrom; n <= row.nTo; ++n)
            codes.push_back(row.base + row.step * (n - row.k));
    }
    return codes;
}

EventTables::Family familyOf(const char* tag)
{
    const QByteArray t(tag);
    if (t == "4713")
        return EventTables::Family::A4713;
    if (t == "15" || t == "17")
        return EventTables::Family::B15and17;
    return EventTables::Family::C57;
}

// Records of one family as a relay server sends them: a moving fix, mostly
// valid, every tenth one carrying an event code of the family.
std::vector<QByteArray> sampleRecords(const char* tag)
{
    const std::vector<int> codes = familyCodes(familyOf(tag));
    std::mt19937 random(7);
    std::vector<QByteArray> records;
    for (int i = 0; i < 256; ++i) {
        TMobile m;
        m.RecTime = 45500.5 + i / 86400.0;
        m.ID.assign(QByteArray("35276005") + QByteArray::number(1000000 + i));
        m.SignType.assign(QByteArrayView(tag));
        m.MessageCounter = i;
        m.UTC = m.RecTime - 0.125;
        m.GPSTime = m.UTC;
        m.Valid = i % 7 != 0;
        m.NavSystem = 2;
        m.SatCount = static_cast<uint8_t>(6 + random() % 9);
        m.Lat = 55.75 + (random() % 2000) / 1e5;
        m.Lon = 37.62 + (random() % 2000) / 1e5;
        m.Speed = static_cast<int32_t>(random() % 60);
        m.Az = static_cast<int32_t>(random() % 360);
        m.Altitude = 150;
        m.GSMLevel = static_cast<int32_t>(12 + random() % 20);
        m.Power = 12.0f + static_cast<float>(random() % 20) / 10.0f;
        m.ExtPower = 24.0f;
        m.GPSOn = true;
        m.GSMOn = true;
        m.GSMReg = true;
        m.TimeFromLastPoint = 30;
        if (i % 10 == 0 && !codes.empty()) {
            m.Event = codes[static_cast<size_t>(i / 10) % codes.size()];
            m.EventValue = 1;
        }
        records.push_back(m.MobileRec().toBytes());
    }
    return records;
}

// A record read and decoded with its journal line and device-file line: Init
// copies every field, so one message object serves every record.
void BM_InitPrintFullPrint(benchmark::State& state, const char* tag)
{
    const std::vector<QByteArray> records = sampleRecords(tag);
    size_t next = 0;
    TMobile m;
    for (auto _ : state) {
        const QByteArray& bytes = records[next];
        next = (next + 1) % records.size();
        m.Init(TMobileRecord::fromBytes(bytes).value());
        QString shortForm = m.Print(regional());
        QString fullForm = m.FullPrint(regional());
        benchmark::DoNotOptimize(shortForm);
        benchmark::DoNotOptimize(fullForm);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_InitPrintFullPrint, 4713, "4713");
BENCHMARK_CAPTURE(BM_InitPrintFullPrint, 15, "15");
BENCHMARK_CAPTURE(BM_InitPrintFullPrint, 17, "17");
BENCHMARK_CAPTURE(BM_InitPrintFullPrint, 57, "57");

// What the intake does per record before any I/O: a new message object (whose
// constructor takes the time), Init, the full form in the code page with its
// line end, made in buffers kept from record to record as the device files do
// (the journal's short form is made on the window thread, for shown lines only).
void BM_IntakeDecode(benchmark::State& state)
{
    const std::vector<QByteArray> records = sampleRecords("57");
    const CodePage codePage(regional().codePage);
    TextBuffer text(800);
    QByteArray line;
    size_t next = 0;
    for (auto _ : state) {
        const QByteArray& bytes = records[next];
        next = (next + 1) % records.size();
        TMobile m;
        m.Init(TMobileRecord::fromBytes(bytes).value());
        text.clear();
        m.appendFullPrint(text, TextFormContext::forSettings(regional()));
        line.resize(0);
        codePage.append(text.view(), line);
        line.append("\r\n", 2);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntakeDecode);

// Every code of a family's tables through TMobile::EventDecode; one item is one code.
void BM_EventDecode(benchmark::State& state, const char* tag)
{
    const std::vector<int> codes = familyCodes(familyOf(tag));
    TMobile m;
    m.SignType.assign(QByteArrayView(tag));
    m.EventValue = 3;
    for (auto _ : state) {
        for (int code : codes) {
            QString text = m.EventDecode(code, m.EventValue, regional());
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}
BENCHMARK_CAPTURE(BM_EventDecode, 4713, "4713");
BENCHMARK_CAPTURE(BM_EventDecode, 15, "15");
BENCHMARK_CAPTURE(BM_EventDecode, 57, "57");

// The reports' event text of every family "57" code.
void BM_DecodeEventText(benchmark::State& state)
{
    const std::vector<int> codes = familyCodes(EventTables::Family::C57);
    for (auto _ : state) {
        for (int code : codes) {
            QString text = DecodeEventText(code, regional());
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}
BENCHMARK(BM_DecodeEventText);

// FindDevice and the count of the found cell on a 20 x 50 rack, every device in
// turn and one identifier in no cell per rack round.
void BM_FindDevice(benchmark::State& state)
{
    constexpr int Rows = 20;
    constexpr int Cols = 50;
    RackGridModel grid;
    grid.setSize(Rows, Cols);
    grid.EnsureCounters();
    QStringList ids;
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Cols; ++c) {
            const QString id = QStringLiteral("3527600500%1").arg(r * Cols + c + 1, 4, 10, QLatin1Char('0'));
            grid.setCellText(r, c, id);
            ids << id;
        }
    }
    ids << QStringLiteral("999999999999999");
    qsizetype next = 0;
    for (auto _ : state) {
        const GridCell cell = grid.FindDevice(ids[next]);
        if (cell.found())
            grid.count(cell.row, cell.col);
        next = (next + 1) % ids.size();
        benchmark::DoNotOptimize(cell);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindDevice);

// One data row of the shipped detail template, with the eleven arguments of a
// device and phase, HTML-escaped as the reports set texts.
void BM_PatternDataRow(benchmark::State& state)
{
    const QString path = QStringLiteral(ORVEK_SOURCE_DIR "/PATTERNS/report_detail.htm");
    RowSectionSet sections;
    try {
        sections = cutRowSections(readTemplateText(path, regional().codePage));
    } catch (const ReportError& e) {
        state.SkipWithError(e.text().toStdString().c_str());
        return;
    }
    const PatternArgs args = {QStringLiteral("ZN-000417"), QStringLiteral("352760050000417"),
                              QStringLiteral("Нормальные условия"), int32_t(24), 1.25, int32_t(9),
                              int32_t(238), int32_t(240), 99.1666641235, int32_t(120), 97.0};
    for (auto _ : state) {
        QString row = formatPattern(sections.DataRow, args, regional(), TextArgs::HtmlEscaped);
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatternDataRow);

} // namespace

BENCHMARK_MAIN();
