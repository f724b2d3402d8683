#include "bench/workstationengine.h"

#include "base/programfolder.h"
#include "base/regionalsettings.h"
#include "base/settings.h"
#include "bench/intakebatch.h"
#include "bench/rackgridmodel.h"
#include "benchsupport.h"
#include "common/testsupport.h"
#include "link/pipeclienttestserver.h"
#include "storage/datamodule.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

// The engine's intake thread with a real pipe and an embedded database, no
// window: records are counted in the grid once the window thread takes them
// over, and each one is in its device file and stored, whenever the program ends.
namespace {

const QStringList Placed{QStringLiteral("352760050000001"), QStringLiteral("352760050000002"),
                         QStringLiteral("352760050000003")};
const QString Unplaced = QStringLiteral("352760050000009");

class IntakeThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && pipes.isValid());
        ProgramFolder::set(home.path());
        settings.PipeDir = pipes.path();
        settings.PipeName = QStringLiteral("orvek-intake");
        settings.RecordTraffic = true;
        settings.RecordTrafficSet = true;
        dm.setProvider(QString());
        ASSERT_TRUE(dm.open());
        engine = std::make_unique<WorkstationEngine>(dm, regional, home.path());
        engine->applySettings(settings);
        engine->startTrafficSpool(settings);
        engine->storeTraffic(settings);
        RackGridModel* grid = engine->grid();
        grid->setSize(2, 2);
        for (int i = 0; i < Placed.size(); ++i)
            grid->setCellText(i / 2, i % 2, Placed[i]);
    }

    void TearDown() override
    {
        engine.reset();
        dm.close();
    }

    // Starts the link and takes its connection on the relay's end.
    void connectRelay()
    {
        engine->startLink();
        ASSERT_TRUE(relay.ok());
        ASSERT_TRUE(relay.accept(10000));
        ASSERT_TRUE(testsupport::waitUntil([&] { return engine->linkConnected(); }, 10000));
    }

    // count records, every fourth from the device in no cell.
    static QList<QByteArray> burst(int count)
    {
        QList<QByteArray> records;
        for (int i = 0; i < count; ++i)
            records << benchsupport::makeRecord(i % 4 == 3 ? Unplaced : Placed[i % 4], i);
        return records;
    }

    int gridTotal() const
    {
        int total = 0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                total += engine->grid()->cellCount(r, c);
        return total;
    }

    int fileLines(const QString& id) const
    {
        return int(testsupport::readFileBytes(QDir(home.path()).filePath(id + QStringLiteral(".txt"))).count("\r\n"));
    }

    int stored(const QString& where = QString())
    {
        QSqlQuery q(dm.DB);
        return q.exec(QStringLiteral("select count(*) from PSI_TRAFFIC") + where) && q.next() ? q.value(0).toInt() : -1;
    }

    QTemporaryDir home;
    QTemporaryDir pipes;
    RegionalSettings regional = RegionalSettings::russian();
    TSettings settings;
    TDM dm;
    std::unique_ptr<WorkstationEngine> engine;
    PipeTestServer relay{pipes.path(), QStringLiteral("orvek-intake")};
};

} // namespace

TEST_F(IntakeThread, RecordsCountOnceTakenOverAndEachIsInItsFileAndStored)
{
    connectRelay();
    constexpr int Records = 800;
    relay.sendInBackground(burst(Records));
    ASSERT_EQ(relay.waitSent(), Records);
    // Three of every four go to placed cells; the take-over brings them in.
    ASSERT_TRUE(testsupport::waitUntil([&] { return gridTotal() == Records * 3 / 4; }, 30000)) << gridTotal();
    for (int i = 0; i < Placed.size(); ++i)
        EXPECT_EQ(engine->grid()->cellCount(i / 2, i % 2), Records / 4) << i;
    engine->finish();
    EXPECT_EQ(gridTotal(), Records * 3 / 4);
    for (const QString& id : Placed + QStringList{Unplaced})
        EXPECT_EQ(fileLines(id), Records / 4) << id.toStdString();
    EXPECT_EQ(stored(), Records);
    EXPECT_EQ(stored(QStringLiteral(" where id_dev='") + Unplaced + QLatin1Char('\'')), Records / 4);
}

// The program ends while the relay still sends: what the intake received is
// counted, in the files and stored alike, however far it got.
TEST_F(IntakeThread, EndDuringABurstKeepsEverythingReceived)
{
    connectRelay();
    relay.sendInBackground(burst(20000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return gridTotal() > 0; }, 30000));
    engine->finish();
    relay.dropClient();
    int lines = 0;
    int placedLines = 0;
    for (const QString& id : Placed + QStringList{Unplaced}) {
        lines += fileLines(id);
        placedLines += id == Unplaced ? 0 : fileLines(id);
    }
    EXPECT_GT(lines, 0);
    EXPECT_EQ(stored(), lines);
    EXPECT_EQ(gridTotal(), placedLines);
}

// Zeroing the counters forgets the counts gathered and not taken over yet:
// nothing heard before a phase's start counts in the phase. Zeroing one cell
// forgets its device's alone.
TEST_F(IntakeThread, ZeroingForgetsCountsNotTakenOver)
{
    struct Case
    {
        const char* name;
        std::function<void(RackGridModel*)> zero;
        int first;   // the first device's count once taken over
        int second;
    };
    const Case cases[] = {
        {"all counters", [](RackGridModel* grid) { grid->ResetCounters(); }, 1, 0},
        {"the first cell", [](RackGridModel* grid) { grid->resetCount(0, 0); }, 1, 4},
    };
    for (const Case& c : cases) {
        engine->grid()->ResetCounters();
        for (int i = 0; i < 3; ++i)
            engine->handleMessage(benchsupport::makeRecord(Placed[0], i));
        for (int i = 0; i < 4; ++i)
            engine->handleMessage(benchsupport::makeRecord(Placed[1], i));
        engine->waitForIntake();
        c.zero(engine->grid());
        engine->handleMessage(benchsupport::makeRecord(Placed[0], 9));
        engine->waitForIntake();
        engine->takeOver();
        EXPECT_EQ(engine->grid()->cellCount(0, 0), c.first) << c.name;
        EXPECT_EQ(engine->grid()->cellCount(0, 1), c.second) << c.name;
    }
}

// Records heard for a cell count there even when the operator changes the
// cell's identifier before the window thread came for them.
TEST_F(IntakeThread, CountsGoToTheCellsAsTheyWereWhenHeard)
{
    for (int i = 0; i < 3; ++i)
        engine->handleMessage(benchsupport::makeRecord(Placed[0], i));
    engine->waitForIntake();
    engine->grid()->setCellText(0, 0, Unplaced);
    engine->handleMessage(benchsupport::makeRecord(Placed[0], 3));
    engine->handleMessage(benchsupport::makeRecord(Unplaced, 0));
    engine->waitForIntake();
    engine->takeOver();
    EXPECT_EQ(engine->grid()->cellCount(0, 0), 4);
}

// The journal's lines come over in the order they came, the filter of the
// check box and the size rule applied on the intake thread.
TEST(IntakeBatchLines, FilterAndSizeRuleAsTheJournal)
{
    int told = 0;
    IntakeBatch batch([&] { ++told; });
    batch.setZeroOnly(true);
    batch.addPlainLine(QStringLiteral("Пустой идентификатор"));
    for (int counter : {0, 5, 6, 7, 0})
        batch.LogRecord(benchsupport::makeMobile(Placed[0], counter, counter == 0), benchsupport::makeRecord(Placed[0], counter));
    EXPECT_EQ(told, 1);
    IntakeTake take = batch.take();
    using Kind = IntakeLine::Kind;
    QList<Kind> kinds;
    for (const IntakeLine& line : take.lines)
        kinds << line.kind;
    // Hidden records in a row are one mark for the size rule.
    EXPECT_EQ(kinds, (QList<Kind>{Kind::Plain, Kind::Record, Kind::Hidden, Kind::Record}));
    EXPECT_EQ(take.lines[0].text, QStringLiteral("Пустой идентификатор"));
    EXPECT_TRUE(take.lines[1].validFix);
    EXPECT_EQ(take.lines[1].record, benchsupport::makeRecord(Placed[0], 0));
    EXPECT_FALSE(take.emptied);

    // Past the journal's size the lines before can never show.
    batch.setZeroOnly(false);
    for (int i = 0; i < RecordLog::MaxLines + 2; ++i)
        batch.LogRecord(benchsupport::makeMobile(Placed[0], i + 1), benchsupport::makeRecord(Placed[0], i + 1));
    EXPECT_EQ(told, 2);
    take = batch.take();
    EXPECT_TRUE(take.emptied);
    ASSERT_EQ(take.lines.size(), 1);
    EXPECT_EQ(take.lines[0].record, benchsupport::makeRecord(Placed[0], RecordLog::MaxLines + 2));
    EXPECT_TRUE(batch.take().isEmpty());
}
