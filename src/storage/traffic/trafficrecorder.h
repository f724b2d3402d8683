#pragma once

#include "storage/traffic/trafficsink.h"

#include <QObject>
#include <QString>
#include <memory>

// One accepted device record as the traffic table keeps it.
struct TrafficRow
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
// within CommitIntervalMs of their arrival, so a crash loses at most the rows of
// the last second; each batch also adds to the run sums (TrafficSums). add() only
// queues, so it never slows the intake. A batch the database refuses (locked past
// the busy timeout, a full disk) stays queued and is tried again with a growing
// pause until it is stored; past MaxQueuedRows new rows are dropped and counted.
// flush() and the destructor try everything queued at once.
class TrafficRecorder final : public QObject, public TrafficSink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficRecorder)

public:
    static constexpr int CommitIntervalMs = 500;

    struct Limits
    {
        int busyTimeoutMs = 10000;
        qint64 maxQueuedRows = 500000;   // about 50 MB, minutes of a full bench
    };

    // databasePath: the SQLite file the data module uses (tables already created).
    explicit TrafficRecorder(const QString& databasePath, QObject* parent = nullptr);
    TrafficRecorder(const QString& databasePath, const Limits& limits, QObject* parent = nullptr);
    ~TrafficRecorder() override;

    void add(const TrafficRow& row);
    void add(TrafficRow&& row) override;
    // Blocks until every row queued so far has been tried once more: committed,
    // or still queued after a failure. At destruction the rows still refused are dropped.
    void flush() override;

    // Rows committed so far; rows not stored because of database errors
    // (queued for another try, or dropped); rows dropped for good.
    qint64 storedRows() const;
    qint64 failedRows() const;
    qint64 droppedRows() const;

signals:
    // A batch could not be stored (once per distinct error text), or rows were
    // dropped (with their count so far); queued to the owner's thread.
    void recorderError(const QString& text);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};
