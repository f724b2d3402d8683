/*
 * Stops a database statement that blocks too long by shutting down the socket under it from a
 * background thread. The constructor starts that thread. arm() reads the libpq socket from the Qt
 * driver handle and sets a deadline of now plus the limit. disarm() clears the socket, and cut()
 * shuts it down at once. One mutex guards all the state, so shutDown() must be called with the
 * mutex held.
 */
#include "storage/postgres/pglinkwatch.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

PgLinkWatch::PgLinkWatch(std::chrono::milliseconds limit) : m_limit(limit)
{
    // Started once every member it reads is set.
    m_thread = std::thread([this] { watch(); });
}

PgLinkWatch::~PgLinkWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PgLinkWatch::arm(const QSqlDatabase& db)
{
    // Stays -1 when the driver handle is not a libpq connection, and the watch thread then stays
    // idle.
    int socket = -1;
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver names the client library's connection by its struct's name.
    if (handle.isValid() && (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0)) {
        if (PGconn* connection = *static_cast<PGconn* const*>(handle.constData()))
            socket = PQsocket(connection);
    }
    {
        std::lock_guard lock(m_mutex);
        m_socket = socket;
        // The deadline counts from this call, so each statement gets the full limit: with 10000 ms
        // armed at time t, the cut comes at t + 10 s.
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_cut = false;
    }
    m_wake.notify_all();
}

void PgLinkWatch::disarm()
{
    std::lock_guard lock(m_mutex);
    m_socket = -1;
}

void PgLinkWatch::cut()
{
    std::lock_guard lock(m_mutex);
    shutDown();
}

bool PgLinkWatch::cutOff() const
{
    std::lock_guard lock(m_mutex);
    return m_cut;
}

void PgLinkWatch::watch()
{
    std::unique_lock lock(m_mutex);
    // Each wake re-checks the state, which covers spurious wakes and re-arms. After shutDown() the
    // socket is -1, so the next pass sleeps until arm() or the destructor notifies.
    while (!m_stop) {
        if (m_socket < 0) {
            m_wake.wait(lock);
        } else if (std::chrono::steady_clock::now() >= m_deadline) {
            shutDown();
        } else {
            m_wake.wait_until(lock, m_deadline);
        }
    }
}

void PgLinkWatch::shutDown()
{
    if (m_socket < 0)
        return;
    // The descriptor stays the client library's to close; the waiting call
    // sees the link end.
#ifdef Q_OS_WIN
    ::shutdown(static_cast<SOCKET>(m_socket), SD_BOTH);
#else
    ::shutdown(m_socket, SHUT_RDWR);
#endif
    m_socket = -1;
    m_cut = true;
}
