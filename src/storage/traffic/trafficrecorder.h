#pragma once

#include "storage/sql/trafficsink.h"

#include <QObject>
#include <QString>
#include <memory>

class TrafficStore;

// Appends PSI_TRAFFIC rows, with OBJECTS entries and run sums, to the database
// through the store of its backend (SqliteTrafficStore, PgTrafficStore), on a
// worker thread with the store's own connection. Rows are written in batches
// committed within CommitIntervalMs of their arrival or of the batch before
// theirs (a full batch goes at once), so a crash loses at most the rows of the
// last second. add() only queues, so it never slows the intake.
//
// A batch the database cannot take now (no link, locked, disk full, deadlock...)
// stays queued and is tried again with a growing pause until it is stored;
// meanwhile the queue is bounded and past maxQueuedRows new rows are dropped
// and counted. A batch refused for the content of some rows is split until
// those rows are found: they go, with the database's reason, to the refused
// file (one line each, 8-bit text in the workstation code page), the others
// are stored. flush() and the destructor try everything queued at once.
class TrafficRecorder final : public QObject, public TrafficSink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficRecorder)

public:
    static constexpr int CommitIntervalMs = 500;
    static constexpr qint64 DefaultQueueLimit = 500000;   // about 50 MB, minutes of a full bench
    // The refused file's name in the program folder.
    static QString refusedFileName();

    // refusedFile: where rows refused for their content are appended.
    TrafficRecorder(std::unique_ptr<TrafficStore> store, const QString& refusedFile,
                    qint64 maxQueuedRows = DefaultQueueLimit, QObject* parent = nullptr);
    ~TrafficRecorder() override;

    void add(const TrafficRow& row);
    void add(TrafficRow&& row) override;
    // Blocks until every row queued so far has been tried once more: stored,
    // refused, or still queued after a failure. At destruction the rows still
    // waiting are dropped.
    void flush() override;

    qint64 storedRows() const;
    // Rows kept out of the database by the trouble of the moment: queued for
    // another try, and dropped since storing last worked; 0 once it works again.
    qint64 failedRows() const;
    qint64 droppedRows() const;   // found the queue full, over the whole run
    qint64 refusedRows() const;   // refused for their content, in the refused file
    qint64 queuedRows() const;

signals:
    // A batch could not be stored (once per distinct error), rows were dropped
    // or refused (with their count so far); queued to the owner's thread.
    void recorderError(const QString& text);
    // Storing works again after a trouble. When rows were lost meanwhile a
    // recorderError with their counts follows.
    void recorderOk();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};
