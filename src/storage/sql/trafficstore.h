#pragma once

#include "storage/sql/trafficsink.h"

#include <QString>

#include <cstddef>

#include <span>

// Where traffic rows are written: one database backend's way to store a
// batch of PSI_TRAFFIC rows with their OBJECTS entries and run sums, in one
// transaction. Its writer (the recorder's worker, or the forwarder's sender)
// owns the queue, the thread, the retries and the reports; a store only
// writes. Every call comes from the writer's thread, the constructor and
// interrupt() excepted; the writer destroys it on that thread too.
class TrafficStore
{
public:
    // What became of a batch. Nothing of a batch is stored unless it is Stored.
    struct Result
    {
        enum Kind {
            Stored,        // every row committed
            Refused,       // refused for the content of one or more of its rows (SQLSTATE
                           // class 22 or 23, SQLite's constraint or mismatch): the writer
                           // splits the batch to find them
            Unreachable,   // not stored for now (no link, locked, disk full, deadlock,
                           // cancel, shutdown, a missing table...): the whole batch waits
                           // and is tried again later
        };
        Kind kind = Stored;
        QString reason;    // the database's own words, for Refused and Unreachable

        static Result stored() { return {}; }
        static Result refused(const QString& why) { return {Refused, why}; }
        static Result unreachable(const QString& why) { return {Unreachable, why}; }
    };

    // How the writer gathers rows for the store.
    struct Batching
    {
        size_t maxRows = 20000;   // rows a transaction at most
        // Rows wait up to the recorder's commit interval for more to join
        // them; otherwise whatever waits is written as soon as the writer is free.
        bool gather = true;
    };

    virtual ~TrafficStore() = default;

    // Asked once, before the first write.
    virtual Batching batching() const { return {}; }

    // Makes sure the store's own connection is open; cheap when it is. Called
    // before every write; false, with the reason, when the database cannot be
    // reached now (the writer tries again later).
    virtual bool open(QString* reason) = 0;

    // Stores the rows in one transaction, in any order; on anything but
    // Stored the transaction is rolled back. A store may keep what it learned
    // of stored batches (the devices already in OBJECTS), never of others.
    virtual Result write(std::span<const TrafficRow* const> batch) = 0;

    // The queue has been written (quiet: nothing is left waiting): a moment for
    // upkeep such as a checkpoint of the embedded database's log.
    virtual void written(bool quiet) { (void)quiet; }

    // From any thread (the program is ending): a write waiting on the database
    // fails now, and open() fails from now on; the rows are kept elsewhere.
    virtual void interrupt() {}
};
