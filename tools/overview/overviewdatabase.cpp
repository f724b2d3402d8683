#include "overviewdatabase.h"

#include "base/connectionstring.h"
#include "base/settings.h"
#include "storage/sql/backend.h"
#include "storage/sql/sqlconnection.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

OverviewDatabase::OverviewDatabase(const TSettings& settings)
    : m_fileConnection(SqlConnectionSettings::uniqueName(QStringLiteral("orvek-overview")))
{
    m_dm.applySettings(settings);
    m_embedded = ConnectionString(settings.Provider).isEmbedded();
}

OverviewDatabase::~OverviewDatabase()
{
    if (m_file.isValid()) {
        m_file.close();
        m_file = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_fileConnection);
    }
}

bool OverviewDatabase::ensureOpen()
{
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
    if (!m_file.isValid())
        m_file = QSqlDatabase::addDatabase(Backends::driver(Backend::Sqlite), m_fileConnection);
    m_file.setDatabaseName(path);
    m_file.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_file.open()) {
        m_error = m_file.lastError().text();
        return false;
    }
    QSqlQuery version(m_file);
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next() || version.value(0).toInt() <= 0) {
        m_error = QStringLiteral("База данных ещё не создана: %1").arg(path);
        version.finish();
        m_file.close();
        return false;
    }
    return true;
}

void OverviewDatabase::reset()
{
    if (m_embedded)
        m_file.close();
    else
        m_dm.close();
}

QSqlDatabase& OverviewDatabase::db()
{
    return m_embedded ? m_file : m_dm.DB;
}

QString OverviewDatabase::describe() const
{
    return m_embedded ? m_dm.embeddedFilePath() : m_dm.server() + QLatin1Char('/') + m_dm.database();
}
