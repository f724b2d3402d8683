#pragma once

#include "storage/sql/trafficsink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TrafficSpool;
class TrafficStore;

// Traffic bound for a server goes by way of the local spool (TrafficSpool),
// the one queue of its rows: a spooler thread appends the intake's rows to the
// spool every SpoolIntervalMs, and a sender thread writes the oldest rows of
// the spool to the server's store, removing them from the spool once the
// server has committed them (or refused them for their content, into the
// refused file). The sender sleeps until rows are appended, a flush asks for
// them, or, after a failure, its retry pause is over. While the spool cannot
// take rows (full, or its disk refuses) they wait in memory up to
// MaxMemoryRows; past that they are dropped and counted. An outage, an exit or
// a crash loses nothing the spool holds: the next start sends it. Ending never
// waits for the server: the rows in memory go to the spool, and a write
// waiting on the server is cut off. Troubles are told with the count of rows
// waiting, and told again while that count changes.
class TrafficForwarder final : public QObject, public TrafficSink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficForwarder)

public:
    static constexpr int SpoolIntervalMs = 250;
    static constexpr qsizetype MaxMemoryRows = 500000;

    // server: the server's store, used on the sender's thread; null: rows
    // only gather in the spool until setServer names one. refusedFile: where
    // rows the server refuses for their content go.
    TrafficForwarder(const QString& spoolPath, qint64 spoolLimitBytes, std::unique_ptr<TrafficStore> server,
                     const QString& refusedFile, QObject* parent = nullptr);
    ~TrafficForwarder() override;

    // Starts sending the spool, the rows of earlier runs first, to this store;
    // once only, on a forwarder made without one.
    void setServer(std::unique_ptr<TrafficStore> server);

    void add(TrafficRow&& row) override;
    // Blocks until the rows added so far are in the spool and the spool was
    // offered to the server until it ran empty or the server failed.
    void flush() override;

    qint64 waitingRows() const;   // in memory and in the spool
    qint64 sentRows() const;      // committed on the server since the start
    qint64 refusedRows() const;   // refused by the server for their content
    qint64 droppedRows() const;   // found the memory full while the spool could not take rows

signals:
    void recorderError(const QString& text);
    void recorderOk();

private:
    void spool();
    void send();
    bool sendSpool(TrafficSpool& spool, qint64* settledThrough);
    void tell();
    // From the spooler's and the sender's threads: the trouble of each, none once over.
    void spoolTrouble(const std::optional<QString>& text);
    void serverTrouble(const std::optional<QString>& text);

    const QString m_spoolPath;
    const qint64 m_spoolLimit;
    const QString m_refusedFile;
    const QByteArray m_codePage;
    std::unique_ptr<TrafficStore> m_server;   // the sender's; destroyed on its thread
    std::mutex m_serverLife;                  // held while the sender destroys m_server
    std::thread m_spooler;
    std::thread m_sender;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::atomic<bool> m_stop{false};
    bool m_spoolerStop = false;
    bool m_finished = false;
    std::vector<TrafficRow> m_incoming;   // not yet in the spool
    qint64 m_dropped = 0;
    qint64 m_appended = 0;                // appends to the spool, for the sender
    qint64 m_spoolWanted = 0;             // flushes asked of the spooler, and done
    qint64 m_spoolDone = 0;
    qint64 m_flushWanted = 0;             // flushes asked of the sender, and done
    qint64 m_flushDone = 0;
    std::atomic<qint64> m_spooled{0};
    std::atomic<qint64> m_sent{0};
    std::atomic<qint64> m_refused{0};
    bool m_troubled = false;              // the sender's: the server failed its last batch
    // Owner's thread only: the troubles of the spool and of the server, and
    // what was told last.
    std::optional<QString> m_localTrouble;
    std::optional<QString> m_serverTrouble;
    std::optional<QString> m_told;
    QTimer m_retell;
};
