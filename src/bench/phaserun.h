#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

class RackGridModel;

// What the phases record in the database. TDM provides it; tests may fake it.
class IPhaseDatabase
{
public:
    virtual ~IPhaseDatabase() = default;
    virtual bool isOpen() const = 0;
    virtual void AddPSITest(int test_type, int stock) = 0;
    virtual void FinishPSITest(int Stock, int Num) = 0;
};

// The phase of a stock under test, without its buttons and band: the records
// of its start and end, the counters zeroed at its start, the clock, and
// which phase of which stock runs. A phase ends on the stock it started on,
// whatever stock is loaded meanwhile.
class PhaseRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhaseRun)

public:
    // database may be null (no database); grid outlives the run.
    PhaseRun(RackGridModel* grid, IPhaseDatabase* database, QObject* parent = nullptr);

    void setNoBase(bool noBase) { m_noBase = noBase; }

    // Phase p of the stock starts: the start is recorded, the counters go to 0.
    void start(int p, int stock);
    // Phase p of the stock ends: the end is recorded.
    void stop(int stock, int p);
    // Ends the phase that runs, on its own stock; nothing when none runs.
    void stopRunning();

    bool running() const { return m_phase != 0; }
    int phase() const { return m_phase; }   // 0: none
    int stock() const { return m_stock; }
    QDateTime timeStart() const { return m_timeStart; }
    void setTimeStart(const QDateTime& t) { m_timeStart = t; }
    // Ticks once a second while a phase runs.
    QTimer* timer() { return &m_timer; }

signals:
    void started(int p);
    void stopped(int p);

private:
    bool recording() const;

    RackGridModel* m_grid;
    IPhaseDatabase* m_database;
    bool m_noBase = false;
    int m_phase = 0;
    int m_stock = 0;
    QDateTime m_timeStart;
    QTimer m_timer;
};
