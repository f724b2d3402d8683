#pragma once

#include "storage/sql/trafficstore.h"

#include <memory>

// The embedded database's traffic store: its own connection to the SQLite file
// (WAL, a busy timeout, the row triggers off: each batch adds its run sums at
// once), writing through SQLite's interface itself, since a burst has tens of
// thousands of rows a second. A device learned from traffic gets its identifier
// as its IMEI. Constraint, type mismatch and too-big errors are refusals of the
// rows; every other error (locked past the timeout, a full disk, a missing
// table) leaves the batch to be tried again.
class SqliteTrafficStore final : public TrafficStore
{
public:
    static constexpr int DefaultBusyTimeoutMs = 10000;

    // databasePath: the SQLite file the data module uses (tables already created).
    explicit SqliteTrafficStore(const QString& databasePath, int busyTimeoutMs = DefaultBusyTimeoutMs);
    ~SqliteTrafficStore() override;

    bool open(QString* reason) override;
    Result write(std::span<const TrafficRow* const> batch) override;
    void written(bool quiet) override;

private:
    class Connection;
    struct State;
    const QString m_path;
    const int m_busyTimeoutMs;
    std::unique_ptr<State> m_state;
};
