#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QSqlDatabase;

// Ends a server statement that has waited too long on a link that carries
// nothing: keep-alives and the TCP user timeout notice a peer that is gone, but
// not a path that still acknowledges and forwards nothing (a stalled router or
// proxy), and the server's statement timeout never starts when the statement
// does not arrive. Armed around each statement, the watch shuts the
// connection's socket down when the statement outlives its limit, or at once
// on cut(); the waiting call then fails as a lost connection and returns.
class PgLinkWatch final
{
    Q_DISABLE_COPY_MOVE(PgLinkWatch)

public:
    explicit PgLinkWatch(std::chrono::milliseconds limit);
    ~PgLinkWatch();

    // A statement starts on db (open, QPSQL) in the calling thread.
    void arm(const QSqlDatabase& db);
    void disarm();
    // Shuts the armed link down now (the program is ending).
    void cut();
    // The last armed statement was cut.
    bool cutOff() const;

private:
    void watch();
    void shutDown();   // with the mutex held

    const std::chrono::milliseconds m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    int m_socket = -1;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_cut = false;
    bool m_stop = false;
};
