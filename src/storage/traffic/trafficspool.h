#pragma once

#include "storage/traffic/trafficrecorder.h"

#include <QString>
#include <QtGlobal>

#include <span>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Traffic bound for a server, kept on the local disk until the server has it:
// a small embedded database (default traffic-spool.db in the program folder,
// WAL journal, every commit synced) that rows enter in batches in arrival order
// and leave from the oldest end, only once the server committed them. A crash,
// a power cut or an exit loses nothing committed here; the next start sends it.
// One object is one connection, used by one thread; the writer that appends
// and the forwarder that removes each open their own.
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

    TrafficSpool() = default;
    ~TrafficSpool();

    // Opens (creating) the file; limitBytes bounds what it may hold.
    bool open(const QString& path, qint64 limitBytes, QString* error);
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
    bool setUp(const QString& path, qint64 limitBytes, QString* error);
    bool exec(const char* sql, QString* error);
    bool prepare(sqlite3_stmt** statement, const char* sql, QString* error);
    bool fail(QString* error);
    qint64 usedBytes();

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_read = nullptr;
    sqlite3_stmt* m_remove = nullptr;
    sqlite3_stmt* m_bounds = nullptr;
    qint64 m_limit = DefaultLimitBytes;
    bool m_full = false;
};
