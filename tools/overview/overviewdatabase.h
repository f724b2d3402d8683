#pragma once

#include "storage/datamodule.h"
#include "storage/sql/sqlconnection.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>

struct TSettings;

// The database the program folder's orvekm.ini names, for reading only: the
// embedded file opened read-only (the workstations keep writing it), or the
// server through the data module, which refuses a schema it does not know and
// never upgrades one. A connection that fails is opened again at the next read.
class OverviewDatabase final
{
    Q_DISABLE_COPY_MOVE(OverviewDatabase)

public:
    explicit OverviewDatabase(const TSettings& settings);
    ~OverviewDatabase();

    // The open connection; false with error() when it cannot be opened now.
    bool ensureOpen();
    // After a failed read: the connection is made anew next time.
    void reset();
    QSqlDatabase& db();
    QString error() const { return m_error; }
    bool embedded() const { return m_embedded; }
    QString describe() const;   // the file or the server database, for the log

private:
    TDM m_dm;
    // The embedded file, read-only: made at the first open.
    std::unique_ptr<ScopedSqlConnection> m_file;
    QSqlDatabase m_unopened;
    bool m_embedded = true;
    QString m_error;
};
