#pragma once

#include "storage/traffic/trafficrecorder.h"
#include "storage/traffic/trafficsink.h"

#include <QObject>
#include <QSqlDatabase>
#include <memory>

// Appends PSI_TRAFFIC rows and OBJECTS entries to a PostgreSQL server on a
// worker thread with its own connection, in multi-row inserts committed at
// least every second. add() only queues, so the intake never waits for the
// server. When the server goes away the rows wait in a bounded queue and the
// worker reconnects by itself; rows that find the queue full are dropped and
// counted. A batch is taken off the queue only once it is committed.
class PgTrafficRecorder final : public QObject, public TrafficSink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PgTrafficRecorder)

public:
    static constexpr qsizetype DefaultQueueLimit = 500000;

    // connection: an open server connection whose settings the worker copies.
    explicit PgTrafficRecorder(const QSqlDatabase& connection, qsizetype queueLimit = DefaultQueueLimit,
                               QObject* parent = nullptr);
    ~PgTrafficRecorder() override;

    void add(TrafficRow&& row) override;
    // Blocks until every row queued so far is committed, or the server cannot
    // be reached at the moment (the rows stay queued).
    void flush() override;

    qint64 storedRows() const;
    qint64 failedRows() const;    // refused by the server itself
    qint64 droppedRows() const;   // found the queue full
    qint64 queuedRows() const;

    // From any thread: a write waiting on the server fails now, and no other
    // is tried (the program is ending; the rows are kept elsewhere).
    void interrupt();

signals:
    // The trouble, with the dropped count when there is one; queued to the owner's thread.
    void recorderError(const QString& text);
    // Storing works again after a trouble.
    void recorderOk();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};
