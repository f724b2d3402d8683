/*
 * Wraps SQLite's C interface for a single connection and the statements prepared on it.
 * SqliteHandle opens the file in WAL with the given sync level and busy timeout, and prepares
 * statements straight into SqliteStatement objects, which it reaches as a friend. Every failure
 * goes through fail, which stores the extended result code and, when asked, the message. each
 * prepares, binds, steps and finalizes a statement in one call. bindTrafficRow binds texts with
 * SQLITE_STATIC, so the byte arrays must outlive the step.
 */
#include "storage/sqlite/sqlitehandle.h"

#include "storage/sql/trafficsink.h"

#include <QFile>

#include <sqlite3.h>

SqliteStatement::~SqliteStatement()
{
    finalize();
}

bool SqliteStatement::run()
{
    int rc;
    while ((rc = sqlite3_step(m_statement)) == SQLITE_ROW) {
    }
    // rc is kept before the reset. The reset also clears the bindings, so no values carry over to
    // the next run.
    reset();
    return rc == SQLITE_DONE;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void SqliteStatement::finalize()
{
    sqlite3_finalize(m_statement);
    // Set to null because the destructor and prepare finalize again, and sqlite3_finalize on null
    // is a harmless no-op.
    m_statement = nullptr;
}

QString SqliteStatement::text(int column) const
{
    // The text is fetched before the bytes, so the byte count is the UTF-8 length of that same
    // conversion.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                             sqlite3_column_bytes(m_statement, column));
}

SqliteHandle::~SqliteHandle()
{
    close();
}

bool SqliteHandle::open(const QString& path, const Options& options, QString* error)
{
    // Closing first keeps a reopen from leaking the earlier connection.
    close();
    const QByteArray name = QFile::encodeName(path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (options.create ? SQLITE_OPEN_CREATE : 0);
    // SQLite usually returns a handle even when opening fails, so fail can read its message;
    // without one, it reports out of memory.
    if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK)
        return fail(error);
    sqlite3_busy_timeout(m_db, options.busyTimeoutMs);
    const QByteArray synchronous = QByteArray("PRAGMA synchronous = ") + options.synchronous;
    return exec("PRAGMA journal_mode = WAL", error) && exec(synchronous.constData(), error);
}

void SqliteHandle::close()
{
    // Statements are finalized by their owners, which the owner of the handle closes first.
    sqlite3_close(m_db);
    m_db = nullptr;
}

bool SqliteHandle::exec(const char* sql, QString* error)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(error);
}

bool SqliteHandle::prepare(SqliteStatement& statement, const char* sql, QString* error)
{
    statement.finalize();
    return sqlite3_prepare_v2(m_db, sql, -1, &statement.m_statement, nullptr) == SQLITE_OK || fail(error);
}

bool SqliteHandle::each(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                        const std::function<void(sqlite3_stmt*)>& row, QString* error)
{
    SqliteStatement statement;
    if (!prepare(statement, sql, error))
        return false;
    if (bind)
        bind(statement.get());
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (row)
            row(statement.get());
    }
    // The local statement is finalized by its destructor on every return path.
    return rc == SQLITE_DONE || fail(error);
}

bool SqliteHandle::fail(QString* error)
{
    // This is the extended code, such as SQLITE_CONSTRAINT_UNIQUE, so its low byte gives the
    // primary code.
    m_lastCode = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_NOMEM;
    if (error)
        *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
    return false;
}

int SqliteHandle::lastCode() const
{
    return m_lastCode;
}

bool SqliteHandle::busy() const
{
    // This reads the code of the most recent call on the connection, not m_lastCode.
    const int code = m_db ? sqlite3_errcode(m_db) : SQLITE_OK;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void bindTrafficRow(sqlite3_stmt* s, const TrafficRow& row, const QByteArray& id, const QByteArray& signType,
                    const QByteArray* timeText)
{
    sqlite3_bind_text(s, 1, id.constData(), static_cast<int>(id.size()), SQLITE_STATIC);
    if (timeText)
        sqlite3_bind_text(s, 2, timeText->constData(), static_cast<int>(timeText->size()), SQLITE_STATIC);
    else
        sqlite3_bind_int64(s, 2, row.receivedMs);
    sqlite3_bind_int(s, 3, row.cnt);
    sqlite3_bind_int(s, 4, row.valid ? 1 : 0);
    sqlite3_bind_int(s, 5, row.sats);
    sqlite3_bind_int(s, 6, row.gsm);
    sqlite3_bind_double(s, 7, row.power);
    sqlite3_bind_double(s, 8, row.ext_power);
    sqlite3_bind_int(s, 9, row.event);
    sqlite3_bind_text(s, 10, signType.constData(), static_cast<int>(signType.size()), SQLITE_STATIC);
}
