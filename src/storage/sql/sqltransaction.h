#pragma once

#include <QString>
#include <QtGlobal>

class QSqlDatabase;

// A transaction on a Qt SQL connection that is rolled back unless committed,
// whatever way the scope is left. The embedded database begins it IMMEDIATE:
// it takes the write lock at once, so two writers wait for each other through
// the busy timeout instead of one failing at its first write; a server begins
// it plainly, its rows locking as they are written.
class SqlTransaction final
{
public:
    explicit SqlTransaction(QSqlDatabase& db) : m_db(db) {}
    ~SqlTransaction();
    Q_DISABLE_COPY_MOVE(SqlTransaction)

    // False with the server's text in *error (when given) if it fails.
    bool begin(QString* error);
    bool commit(QString* error);
    // Takes back what was done since begin; nothing when not begun or committed.
    void rollback();

private:
    QSqlDatabase& m_db;
    bool m_open = false;
};
