#pragma once

#include "storage/trafficsink.h"

#include <QObject>
#include <QString>
#include <memory>

// One accepted device record as the traffic table keeps it.
struct TTrafficRow
{
    QString id_dev;        // device identifier, trimmed
    qint64 receivedMs = 0; // local receive time, ms since the epoch
    int cnt = 0;
    bool valid = false;    // Valid and not NavigationOld
    int sats = 0;
    int gsm = 0;
    double power = 0;
    double ext_power = 0;
    int event = 0;
    QString sign_type;
};

// Appends PSI_TRAFFIC rows and OBJECTS entries to the embedded database on a
// worker thread with its own connection (WAL, busy timeout), in batches committed
// at least every second; each batch also adds to the run sums (TrafficSums). add() only queues, so it never slows the intake;
// flush() and the destructor wait until everything queued is committed.
class TTrafficRecorder final : public QObject, public TrafficSink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTrafficRecorder)

public:
    // databasePath: the SQLite file the data module uses (tables already created).
    explicit TTrafficRecorder(const QString& databasePath, QObject* parent = nullptr);
    ~TTrafficRecorder() override;

    void add(const TTrafficRow& row);
    void add(TTrafficRow&& row) override;
    // Blocks until every row queued so far is committed (or has failed).
    void flush() override;

    // Rows committed so far, and rows lost to database errors.
    qint64 storedRows() const;
    qint64 failedRows() const;

signals:
    // A batch could not be stored; emitted once per distinct error text, queued to the owner's thread.
    void recorderError(const QString& text);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};
