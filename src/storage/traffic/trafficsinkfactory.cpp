#include "storage/traffic/trafficsinkfactory.h"

#include "storage/postgres/pgtrafficstore.h"
#include "storage/sql/backend.h"
#include "storage/sqlite/sqlitetrafficstore.h"
#include "storage/traffic/trafficforwarder.h"
#include "storage/traffic/trafficrecorder.h"

#include <QSqlDatabase>

#include <atomic>

namespace {

// Every row first goes to the spool. A server is then fed from the spool; the
// embedded file gets what the spool held, and the rows from then on straight
// from a recorder of its own.
class SpooledOutlet final : public TrafficOutlet
{
public:
    explicit SpooledOutlet(const Options& options)
        : m_options(options),
          m_forwarder(options.spoolPath, options.spoolLimitBytes, nullptr, options.refusedFile)
    {
        relay(&m_forwarder);
        m_target = &m_forwarder;
    }

    void add(TrafficRow&& row) override { m_target.load(std::memory_order_acquire)->add(std::move(row)); }

    void flush() override
    {
        m_forwarder.flush();
        if (m_direct)
            m_direct->flush();
    }

    void storeInto(const QSqlDatabase& db) override
    {
        if (m_storing)
            return;
        m_storing = true;
        if (Backends::of(db) == Backend::Postgres) {
            m_forwarder.setServer(TrafficStores::open(db));
            return;
        }
        m_direct = std::make_unique<TrafficRecorder>(TrafficStores::open(db), m_options.refusedFile);
        relay(m_direct.get());
        m_target.store(m_direct.get(), std::memory_order_release);
        // What waited, in this run or an earlier one, goes to the file too.
        m_forwarder.setServer(TrafficStores::open(db));
    }

    bool storing() const override { return m_storing; }

    qint64 waitingRows() const override
    {
        return m_forwarder.waitingRows() + (m_direct ? m_direct->queuedRows() : 0);
    }

private:
    template<class Source>
    void relay(Source* source)
    {
        connect(source, &Source::recorderError, this, &TrafficOutlet::recorderError);
        connect(source, &Source::recorderOk, this, &TrafficOutlet::recorderOk);
    }

    const Options m_options;
    TrafficForwarder m_forwarder;
    std::unique_ptr<TrafficRecorder> m_direct;
    std::atomic<TrafficSink*> m_target{nullptr};
    bool m_storing = false;
};

} // namespace

std::unique_ptr<TrafficOutlet> makeTrafficOutlet(const TrafficOutlet::Options& options)
{
    return std::make_unique<SpooledOutlet>(options);
}

namespace TrafficStores {

std::unique_ptr<TrafficStore> open(const QSqlDatabase& db)
{
    if (Backends::of(db) == Backend::Postgres)
        return std::make_unique<PgTrafficStore>(db);
    return std::make_unique<SqliteTrafficStore>(db.databaseName());
}

} // namespace TrafficStores
