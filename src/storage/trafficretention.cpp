/*
 * Runs at most one prune of old traffic per day, on a background thread. A timer calls checkNow
 * every ten minutes; when a prune is due, checkNow starts a thread that opens its own connection
 * from the copied settings and calls TrafficPrune::prune. The result comes back in a shared
 * Result, which the finished handler reads on the owner's thread before it emits pruned or failed.
 */
#include "storage/trafficretention.h"

#include "storage/sql/backend.h"
#include "storage/sql/sqlexec.h"
#include "storage/trafficprune.h"

#include <QSqlDatabase>
#include <QThread>

#include <memory>

namespace {

constexpr int CheckEveryMs = 10 * 60 * 1000;

struct Result
{
    bool ok = false;
    TrafficPrune::Outcome outcome;
    QString error;
};

// One prune on a connection of the calling thread.
void pruneOnce(const SqlConnectionSettings& connection, const QDate& before, Result* result)
{
    ScopedSqlConnection own(connection, QStringLiteral("orvek-retention"));
    QSqlDatabase& db = own.db();
    if (!db.open())
        result->error = QStringLiteral("Не удалось открыть базу данных для очистки трафика");
    else if (Backends::of(db) != Backend::Sqlite
             || SqlExec::run(db, QStringLiteral("PRAGMA busy_timeout = 5000"), &result->error))
        result->ok = TrafficPrune::prune(db, before, false, &result->outcome, &result->error);
}

} // namespace

TrafficRetention::TrafficRetention(const QSqlDatabase& connection, int keepDays, std::function<bool()> phaseRuns,
                                   QObject* parent)
    : QObject(parent), m_connection(SqlConnectionSettings::of(connection)), m_keepDays(keepDays), m_phaseRuns(std::move(phaseRuns))
{
    connect(&m_timer, &QTimer::timeout, this, &TrafficRetention::checkNow);
    // With keepDays at 0 or below the timer never starts, and checkNow returns at once.
    if (m_keepDays > 0)
        m_timer.start(CheckEveryMs);
}

TrafficRetention::~TrafficRetention()
{
    // The destructor blocks until a running prune ends.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void TrafficRetention::checkNow()
{
    const QDate today = QDate::currentDate();
    // At most one prune runs at a time and at most one starts per day.
    if (m_keepDays <= 0 || m_worker || m_lastDay == today || (m_phaseRuns && m_phaseRuns()))
        return;
    auto result = std::make_shared<Result>();
    const SqlConnectionSettings connection = m_connection;
    // Example: keepDays 30 gives a cutoff thirty days before today.
    const QDate before = today.addDays(-m_keepDays);
    m_worker = QThread::create([connection, before, result] { pruneOnce(connection, before, result.get()); });
    connect(m_worker, &QThread::finished, this, [this, result, today] {
        m_worker->deleteLater();
        m_worker = nullptr;
        // Set on failure as well, so a failed prune is tried again only on the next day.
        m_lastDay = today;
        if (result->ok)
            emit pruned(result->outcome.removed, result->outcome.kept);
        else
            emit failed(QStringLiteral("Очистка старого трафика: ") + result->error);
    });
    m_worker->start(QThread::LowestPriority);
}
