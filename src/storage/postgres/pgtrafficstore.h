#pragma once

#include "storage/postgres/pglinkwatch.h"
#include "storage/sql/sqlconnection.h"
#include "storage/sql/trafficstore.h"

#include <QHash>
#include <QSqlDatabase>
#include <atomic>
#include <memory>
#include <unordered_set>

// A PostgreSQL server's traffic store: its own connection, made like the
// given one, writing each batch as one COPY with the new devices to OBJECTS
// in one transaction (PgCopy); the server's statement triggers keep the run
// sums. A device learned from traffic gets its identifier as its IMEI
// (OBJECTS.ID). A batch refused with SQLSTATE class 22 (data exception) or 23
// (integrity constraint) is a refusal of its rows; any other failure leaves it
// to be tried again, and a lost link is made anew before the next try. The
// writer gives it whatever waits as soon as it is free (batching()). A batch
// without an answer for StalledAfter is taken for a stalled link and cut off.
class PgTrafficStore final : public TrafficStore
{
public:
    // connection: a server connection whose settings the store copies now.
    explicit PgTrafficStore(const QSqlDatabase& connection);
    ~PgTrafficStore() override;

    Batching batching() const override;
    bool open(QString* reason) override;
    Result write(std::span<const TrafficRow* const> batch) override;
    void interrupt() override;

    static constexpr std::chrono::milliseconds StalledAfter{10000};

private:
    const SqlConnectionSettings m_settings;
    // Made on the writer's thread by the first open(); empty until then.
    std::unique_ptr<ScopedSqlConnection> m_connection;
    std::atomic<bool> m_interrupted{false};
    PgLinkWatch m_watch{StalledAfter};
    // Devices in OBJECTS: each is added once per run of the store.
    std::unordered_set<QString> m_knownIds;
};
