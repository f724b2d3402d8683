#include "bench/ui/testphases.h"

#include "base/programfolder.h"
#include "base/regionalsettings.h"
#include "bench/rackgridmodel.h"
#include "storage/datamodule.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Start/stop pairs in phase order; PhaseButtons[k] takes names 2(k-1) and 2(k-1)+1, so phase 2
// pairs btLOStart with btHIStop and phase 3 pairs btHIStart with btLOStop, as the binding test
// checks.
const char* const ButtonNames[] = {"btNUStart", "btNUStop", "btLOStart", "btHIStop",
                                   "btHIStart", "btLOStop", "btNU2Start", "btNU2Stop"};

// Logs each call as "add type stock" or "finish stock num", so a test can compare the exact order
// of calls; open drives isOpen.
struct FakeDatabase final : IPhaseDatabase
{
    bool open = true;
    QStringList calls;
    bool isOpen() const override { return open; }
    void AddPSITest(int test_type, int stock) override { calls << QStringLiteral("add %1 %2").arg(test_type).arg(stock); }
    void FinishPSITest(int Stock, int Num) override { calls << QStringLiteral("finish %1 %2").arg(Stock).arg(Num); }
};

// Forwards the phase interface to a real TDM by reference, so the TDM must outlive this adapter.
struct DmDatabase final : IPhaseDatabase
{
    TDM& dm;
    explicit DmDatabase(TDM& m) : dm(m) {}
    bool isOpen() const override { return dm.connected(); }
    void AddPSITest(int test_type, int stock) override { dm.AddPSITest(test_type, stock); }
    void FinishPSITest(int Stock, int Num) override { dm.FinishPSITest(Stock, Num); }
};

// Members are destroyed in reverse order, so phases goes before the database and grid it was
// given, and the window then deletes the labels it owns.
struct PhasesFixture : ::testing::Test
{
    RegionalSettings regional = RegionalSettings::russian();
    QWidget window;
    QLabel* headPanel = new QLabel(QStringLiteral("ЗАО \"КБ ORVEK\""), &window);
    QLabel* indPanel = new QLabel(QStringLiteral("ЗАО \"КБ ORVEK\""), &window);
    // The clock label is a child of the band, so it is shown and hidden with the band.
    QLabel* lbTime = new QLabel(QStringLiteral("Время теста:"), indPanel);
    RackGridModel grid;
    FakeDatabase database;
    std::unique_ptr<TestPhases> phases;

    void SetUp() override
    {
        // The buttons get only object names; enabled() finds them again by those names.
        for (const char* name : ButtonNames)
            (new QPushButton(&window))->setObjectName(QLatin1String(name));
        indPanel->hide();
        window.show();
        // The first test expects every button disabled after SetUp.
        BindPhaseButtons(&window);
        DisablePhaseButtons();
        // The same label is passed for both middle band slots.
        phases = std::make_unique<TestPhases>(TestPhases::Band{headPanel, indPanel, indPanel, lbTime}, &grid,
                                               &database, regional);
        // Non-zero counters here let allCountersZero prove that StartPhase resets them.
        grid.count(0, 0);
        grid.count(3, 2);
    }

    // Names of the enabled phase buttons.
    QStringList enabled() const
    {
        QStringList names;
        for (const char* name : ButtonNames)
            if (window.findChild<QPushButton*>(QLatin1String(name))->isEnabled())
                names << QLatin1String(name);
        return names;
    }
    bool allCountersZero() const
    {
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                if (grid.cellCount(r, c) != 0)
                    return false;
        return true;
    }
};

TEST_F(PhasesFixture, BindingFindsTheButtonsOfEachRow)
{
    EXPECT_EQ(enabled(), QStringList());
    EnablePhaseButtons();
    EXPECT_EQ(enabled().size(), 8);
    EXPECT_EQ(PhaseButtons[2].Start->objectName(), QStringLiteral("btLOStart"));
    EXPECT_EQ(PhaseButtons[2].Stop->objectName(), QStringLiteral("btHIStop"));
    EXPECT_EQ(PhaseButtons[3].Stop->objectName(), QStringLiteral("btLOStop"));
}

// Ready -> Running p -> Ready for every phase, with the band, clock, counters and records.
TEST_F(PhasesFixture, StartAndStopEachPhase)
{
    struct Case { int phase; const char* stop; QString caption; QColor colour; };
    const Case cases[] = {
        {1, "btNUStop", QStringLiteral("Идет  тест в НУ"), QColor(0, 128, 0)},
        {2, "btHIStop", QStringLiteral("Идет тест на пониженную температуру"), QColor(0, 0, 255)},
        {3, "btLOStop", QStringLiteral("Идет тест на повышенную температуру"), QColor(255, 0, 0)},
        {4, "btNU2Stop", QStringLiteral("Идет  контрольная проверка"), QColor(0, 128, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // The first pass starts from the disabled state SetUp leaves.
        EnablePhaseButtons();
        database.calls.clear();
        // A fresh count before each start, so the reset is checked for every phase and not only
        // the first.
        grid.count(1, 1);
        phases->StartPhase(c.phase, 17);
        // While a phase runs, only its own stop button stays enabled.
        EXPECT_EQ(enabled(), QStringList{QLatin1String(c.stop)});
        EXPECT_EQ(indPanel->text(), c.caption);
        EXPECT_EQ(indPanel->palette().color(QPalette::Window), c.colour);
        EXPECT_TRUE(indPanel->isVisible());
        EXPECT_FALSE(headPanel->isVisible());
        EXPECT_TRUE(phases->TestTimer()->isActive());
        EXPECT_TRUE(allCountersZero());
        EXPECT_TRUE(phases->TimeStart().isValid());

        // StopPhase takes (stock, phase) while StartPhase takes (phase, stock); the logged calls
        // keep each call's own order.
        phases->StopPhase(17, c.phase);
        EXPECT_EQ(enabled().size(), 8);
        EXPECT_FALSE(indPanel->isVisible());
        EXPECT_TRUE(headPanel->isVisible());
        EXPECT_FALSE(phases->TestTimer()->isActive());
        EXPECT_EQ(database.calls, (QStringList{QStringLiteral("add %1 17").arg(c.phase),
                                               QStringLiteral("finish 17 %1").arg(c.phase)}));
        // The band keeps the last phase's text while hidden.
        EXPECT_EQ(indPanel->text(), c.caption);
    }
}

TEST_F(PhasesFixture, NothingIsRecordedWithoutADatabase)
{
    // The first pair runs with the database closed, the second with it open but NoBase set;
    // neither may log a call.
    database.open = false;
    phases->StartPhase(1, 5);
    phases->StopPhase(5, 1);
    phases->setNoBase(true);
    database.open = true;
    phases->StartPhase(2, 5);
    phases->StopPhase(5, 2);
    EXPECT_TRUE(database.calls.isEmpty());
    // Buttons are restored after each stop even when nothing is recorded.
    EXPECT_EQ(enabled().size(), 8);
}

TEST_F(PhasesFixture, ClockText)
{
    EXPECT_EQ(lbTime->text(), QStringLiteral("Время теста:"));
    // Hours do not wrap at 24: 25*3600+3*60+10 seconds gives 25:03:10. "HH" pads hours to two
    // digits, so 3605 seconds gives 01:00:05, while 100 hours keep all three digits.
    struct Case { qint64 seconds; QString format; QString text; };
    const Case cases[] = {
        {0, QStringLiteral("H:mm:ss"), QStringLiteral("Время теста: 0:00:00")},
        {3661, QStringLiteral("H:mm:ss"), QStringLiteral("Время теста: 1:01:01")},
        {86399, QStringLiteral("H:mm:ss"), QStringLiteral("Время теста: 23:59:59")},
        {25 * 3600 + 3 * 60 + 10, QStringLiteral("H:mm:ss"), QStringLiteral("Время теста: 25:03:10")},
        {100 * 3600 + 5, QStringLiteral("HH:mm:ss"), QStringLiteral("Время теста: 100:00:05")},
        {3600 + 5, QStringLiteral("HH:mm:ss"), QStringLiteral("Время теста: 01:00:05")},
    };
    for (const Case& c : cases) {
        // A copy, so each case changes only the time format.
        RegionalSettings r = regional;
        r.longTimeFormat = c.format;
        EXPECT_EQ(TestPhases::elapsedText(c.seconds, r), c.text) << c.seconds;
    }

    phases->StartPhase(3, 1);
    // Moves the start 25:03:10 back; the prefix check leaves the last digit open in case a second
    // passes before the tick.
    phases->setTimeStart(QDateTime::currentDateTime().addSecs(-(25 * 3600 + 3 * 60 + 10)));
    phases->TestTimerTimer();
    EXPECT_TRUE(lbTime->text().startsWith(QStringLiteral("Время теста: 25:03:1"))) << lbTime->text().toStdString();
}

// The phase records land in PSI_TESTS of a real embedded database.
TEST(PhasesDatabase, StartAndEndAreStoredForTheStock)
{
    QTemporaryDir dir;
    // The temporary folder becomes the program folder, so TDM makes its embedded database there.
    ProgramFolder::set(dir.path());
    TDM dm;
    ASSERT_TRUE(dm.open()) << dm.lastError().toStdString();
    const int model = dm.addModel(QStringLiteral("T-7300"));
    const int stock = dm.AddStock(model, 2, 2);
    ASSERT_GT(stock, 0);

    DmDatabase database(dm);
    RegionalSettings regional = RegionalSettings::russian();
    RackGridModel grid;
    // An empty Band: only the database rows are checked here.
    TestPhases phases({}, &grid, &database, regional);
    phases.StartPhase(2, stock);
    // Starting writes exactly one row for the stock, with dtstart set and dtend still null.
    QSqlQuery q(dm.DB);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT idstock, test_type, dtstart, dtend FROM PSI_TESTS")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), stock);
    EXPECT_EQ(q.value(1).toInt(), 2);
    EXPECT_FALSE(q.value(2).toString().isEmpty());
    EXPECT_TRUE(q.value(3).isNull());
    EXPECT_FALSE(q.next());

    // Stopping fills dtend of that same phase row.
    phases.StopPhase(stock, 2);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT dtend FROM PSI_TESTS WHERE test_type = 2")));
    ASSERT_TRUE(q.next());
    EXPECT_FALSE(q.value(0).isNull());
}

} // namespace
