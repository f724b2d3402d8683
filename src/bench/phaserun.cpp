/*
 * Holds which phase of which stock runs: start checks the phase number, stores it with the stock
 * and start time, starts the one-second timer, records the start when a database is open and
 * setNoBase is off, and zeroes the grid counters; stop clears both and records the end on the
 * stock passed.
 */
#include "bench/phaserun.h"

#include "bench/phasetable.h"
#include "bench/rackgridmodel.h"

PhaseRun::PhaseRun(RackGridModel* grid, IPhaseDatabase* database, QObject* parent)
    : QObject(parent), m_grid(grid), m_database(database)
{
    m_timer.setObjectName(QStringLiteral("TestTimer"));
    m_timer.setInterval(1000);
}

bool PhaseRun::recording() const
{
    return !m_noBase && m_database && m_database->isOpen();
}

void PhaseRun::start(int p, int stock)
{
    // A phase outside 1..4 starts nothing: no state, timer, record or signal.
    if (!phaseRow(p))
        return;
    m_phase = p;
    m_stock = stock;
    m_timeStart = QDateTime::currentDateTime();
    m_timer.start();
    if (recording())
        m_database->AddPSITest(p, stock);
    if (m_grid)
        m_grid->ResetCounters();
    emit started(p);
}

void PhaseRun::stop(int stock, int p)
{
    m_phase = 0;
    m_stock = 0;
    m_timer.stop();
    if (recording())
        m_database->FinishPSITest(stock, p);
    emit stopped(p);
}

void PhaseRun::stopRunning()
{
    if (running())
        stop(m_stock, m_phase);
}
