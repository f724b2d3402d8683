/*
 * Sends BEGIN, COMMIT and ROLLBACK through SqlExec on the held connection; m_open records whether
 * a begun transaction is still neither committed nor rolled back.
 */
#include "storage/sql/sqltransaction.h"

#include "storage/sql/backend.h"
#include "storage/sql/sqlexec.h"

#include <QSqlDatabase>

SqlTransaction::~SqlTransaction()
{
    rollback();
}

bool SqlTransaction::begin(QString* error)
{
    Q_ASSERT(!m_open);
    const QString sql =
        Backends::of(m_db) == Backend::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    m_open = SqlExec::run(m_db, sql, error);
    return m_open;
}

bool SqlTransaction::commit(QString* error)
{
    Q_ASSERT(m_open);
    // A commit that fails leaves the transaction open, to be rolled back.
    m_open = !SqlExec::run(m_db, QStringLiteral("COMMIT"), error);
    return !m_open;
}

void SqlTransaction::rollback()
{
    if (m_open)
        SqlExec::run(m_db, QStringLiteral("ROLLBACK"), nullptr);
    // Cleared even when ROLLBACK fails, so the destructor after an explicit rollback sends
    // nothing.
    m_open = false;
}
