#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>

#include "bench/phaserun.h"

class QLabel;
class QWidget;
class RackGridModel;
struct RegionalSettings;

// Start and stop button of one phase.
// Guarded: the buttons belong to a window that may go before the table.
struct PhaseButtonPair
{
    QPointer<QAbstractButton> Start;
    QPointer<QAbstractButton> Stop;
};

// Indexed by phase number 1 to 4 (entry 0 unused).
extern std::array<PhaseButtonPair, 5> PhaseButtons;

// Fills PhaseButtons from the eight buttons found by object name under root:
// btNUStart/btNUStop, btLOStart/btHIStop, btHIStart/btLOStop, btNU2Start/btNU2Stop.
void BindPhaseButtons(QWidget* root);
void DisablePhaseButtons();
void EnablePhaseButtons();

// The four test phases on screen: buttons, indicator band and clock, showing
// a PhaseRun (the records and the state of the phase).
class TestPhases final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestPhases)

public:
    struct Band
    {
        QWidget* headPanel = nullptr;
        QWidget* indPanel = nullptr;   // its background takes the phase colour
        QLabel* indCaption = nullptr;  // "Идет " + phase text; may be indPanel itself
        QLabel* lbTime = nullptr;
    };

    // Phase text and indicator colour of phases 1 to 4.
    static QString PhaseText(int phase);
    static QColor PhaseColour(int phase);

    // With a run of its own: database may be null (no database); grid and
    // regional outlive the phases.
    TestPhases(const Band& band, RackGridModel* grid, IPhaseDatabase* database,
                const RegionalSettings& regional, QObject* parent = nullptr);
    // Showing the run of the workstation engine, which outlives the phases.
    TestPhases(const Band& band, PhaseRun* run, const RegionalSettings& regional, QObject* parent = nullptr);
    ~TestPhases() override;

    void setNoBase(bool noBase) { m_run->setNoBase(noBase); }
    PhaseRun* run() const { return m_run; }

    // Starts phase p for stock testNo with the given text and colour.
    void StartPhase(int p, const QString& text, const QColor& colour, int testNo);
    // Starts phase p with its own text and colour.
    void StartPhase(int p, int testNo) { StartPhase(p, PhaseText(p), PhaseColour(p), testNo); }
    void StopPhase(int stock, int p);
    void TestTimerTimer();

    // "Время теста: " + elapsed as a time in the long time format; past 24 hours full hours.
    static QString elapsedText(qint64 seconds, const RegionalSettings& regional);

    QDateTime TimeStart() const { return m_run->timeStart(); }
    // For tests and for a stock loaded during a phase.
    void setTimeStart(const QDateTime& t) { m_run->setTimeStart(t); }
    QTimer* TestTimer() { return m_run->timer(); }

signals:
    void phaseStarted(int p);
    void phaseStopped(int p);

private:
    void showRun();

    Band m_band;
    std::unique_ptr<PhaseRun> m_ownRun;
    PhaseRun* m_run;
    const RegionalSettings& m_regional;
};
