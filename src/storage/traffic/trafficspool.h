#pragma once

#include "storage/sql/trafficsink.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <span>
#include <vector>

// Traffic bound for a server, kept on the local disk until the server has it:
// a small embedded database (default traffic-spool.db in the program folder,
// WAL journal, every commit synced) that rows enter in batches in arrival order
// and leave from the oldest end, only once the server committed them. A crash,
// a power cut or an exit loses nothing committed here; the next start sends it.
// One object is one connection, used by one thread; the writer that appends
// and the forwarder that removes each open their own.
//
// Every row carries the spool's identity (origin) with its id, and the server
// stores each pair once. The identity is a random UUID kept in the file with
// the machine it was made on (QSysInfo::machineUniqueId): it stays across
// restarts, a new file gets a new one, and a copy of the program folder opened
// on another machine makes a new one for the rows it appends from then on
// (rows it already held keep theirs, so the server takes them once whichever
// copy sends them).
class TrafficSpool final
{
    Q_DISABLE_COPY_MOVE(TrafficSpool)

public:
    static constexpr const char* DefaultFileName = "traffic-spool.db";
    static constexpr qint64 DefaultLimitBytes = 1024LL * 1024 * 1024;

    struct Entry
    {
        qint64 id = 0;   // grows with arrival
        TrafficRow row;
    };

    TrafficSpool();
    ~TrafficSpool();

    // Opens (creating) the file; limitBytes bounds what it may hold. machine:
    // this machine's identifier.
    bool open(const QString& path, qint64 limitBytes, QString* error, const QByteArray& machine = machineId());
    static QByteArray machineId();
    // The identity that appended rows get.
    QString origin() const { return m_origin; }
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Appends rows in one transaction: all or none. Refused when the spool
    // would grow past its limit (full() then says so) or the disk refuses.
    bool append(std::span<const TrafficRow* const> rows, QString* error);
    // Up to n of the oldest rows with ids above `after`, oldest first.
    bool read(qint64 after, size_t n, std::vector<Entry>* entries, QString* error);
    // Removes every row up to and including id (the server has them).
    bool removeThrough(qint64 id, QString* error);
    // Rows waiting; -1 with error when the file cannot be read.
    qint64 count(QString* error = nullptr);
    // The last append was refused because the spool reached its limit.
    bool full() const { return m_full; }
    qint64 limitBytes() const { return m_limit; }

private:
    struct Db;
    bool setUp(const QString& path, qint64 limitBytes, const QByteArray& machine, QString* error);
    bool takeIdentity(const QByteArray& machine, QString* error);
    bool latestIdentity(const QByteArray& machine, QString* error);
    bool recordWriter(QString* error);
    bool fail(QString* error);
    qint64 usedBytes();

    std::unique_ptr<Db> m_db;
    qint64 m_limit = DefaultLimitBytes;
    qint64 m_originKey = 0;   // the identity's row in the file
    QString m_origin;
    QByteArray m_readOrigin;   // the identity of the row read last
    QString m_readOriginText;
    bool m_full = false;
};
