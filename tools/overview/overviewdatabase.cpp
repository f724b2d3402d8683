/*
 * Gives the overview a database handle that can be reopened after failures. A server database goes
 * through TDM, while an embedded file gets its own read-only SQLite connection. ensureOpen returns
 * at once when the handle is open, and reset closes it so the next ensureOpen connects anew.
 */
#include "overviewdatabase.h"

#include "base/connectionstring.h"
#include "base/settings.h"
#include "storage/sql/backend.h"
#include "storage/sql/sqlconnection.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

OverviewDatabase::OverviewDatabase(const TSettings& settings)
{
    m_dm.applySettings(settings);
    m_embedded = ConnectionString(settings.Provider).isEmbedded();
}

OverviewDatabase::~OverviewDatabase() = default;

bool OverviewDatabase::ensureOpen()
{
    // An open handle returns at once, without a query.
    if (db().isOpen())
        return true;
    m_error.clear();
    if (!m_embedded) {
        if (m_dm.open())
            return true;
        m_error = m_dm.lastError();
        return false;
    }
    const QString path = m_dm.embeddedFilePath();
    // Opened read-only, a missing file is not made: it waits for a workstation.
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("Нет базы данных: %1").arg(path);
        return false;
    }
    // The named connection is made once and kept; later calls only reopen it.
    if (!m_file) {
        SqlConnectionSettings file;
        file.driver = Backends::driver(Backend::Sqlite);
        file.database = path;
        // Read-only, so the overview never writes the file, and waits up to 5000 ms on a lock.
        file.options = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000");
        m_file = std::make_unique<ScopedSqlConnection>(file, QStringLiteral("orvek-overview"));
    }
    QSqlDatabase& db = m_file->db();
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    QSqlQuery version(db);
    // user_version above 0 counts as a created schema. A fresh file gives 0, and the handle is
    // closed again so the next call retries.
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next() || version.value(0).toInt() <= 0) {
        m_error = QStringLiteral("База данных ещё не создана: %1").arg(path);
        version.finish();
        db.close();
        return false;
    }
    return true;
}

void OverviewDatabase::reset()
{
    if (m_embedded && m_file)
        m_file->db().close();
    else
        m_dm.close();
}

QSqlDatabase& OverviewDatabase::db()
{
    if (!m_embedded)
        return m_dm.DB;
    // Before the first embedded open, the m_unopened member is returned.
    return m_file ? m_file->db() : m_unopened;
}

QString OverviewDatabase::describe() const
{
    // The embedded file path, or server/database for a server connection, for the start-up log
    // line.
    return m_embedded ? m_dm.embeddedFilePath() : m_dm.server() + QLatin1Char('/') + m_dm.database();
}
