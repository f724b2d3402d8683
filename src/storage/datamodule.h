#pragma once

#include "storage/sql/backend.h"
#include "storage/sql/sqlexec.h"
#include "storage/stockrows.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <memory>

class SqlDialect;
struct TSettings;

// The data module: the one database connection `DB`, the queries of the
// workstation by name (the dialect's table) as typed calls that return value
// rows, and the five writes of the test bench. Every value is bound; a failure
// throws DatabaseError (databaseerror.h). It never shows anything: the window
// that asked shows a failure, and the connection dialog belongs to the window
// that asks for it. One instance, `DM`, lives for the whole run.
//
// The connection string ("Provider" of the settings) is a list of key=value
// pairs separated by ';'. An empty string or Provider=SQLite selects the
// embedded database; "Data Source" names its file, relative to the program
// folder (default orvek.db). Provider=PostgreSQL selects a server shared by
// several workstations: "Data Source" is HOST[,PORT], "Initial Catalog" the
// database (see PostgresDialect). Other providers are refused.
class TDM final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDM)

public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // Connection values of the settings file (the password in memory only).
    void applySettings(const TSettings& settings);
    // Connection values, set by the settings and the dialog.
    void setProvider(const QString& connectionString);
    QString provider() const { return m_provider; }   // the connection string as rendered now
    void setWinAuth(bool on) { m_winAuth = on; }
    bool winAuth() const { return m_winAuth; }
    void setUserName(const QString& user) { m_user = user; }
    QString userName() const { return m_user; }
    void setPassword(const QString& password) { m_password = password; }   // memory only
    QString password() const { return m_password; }
    // TLS to a server: the mode and the root certificate file ([DB] SslMode, SslRootCert).
    void setTls(const QString& mode, const QString& rootCert)
    {
        m_sslMode = mode;
        m_sslRootCert = rootCert;
    }
    // "SQLite" for the embedded database, else the connection string's provider.
    QString providerName() const;
    // Switches to another provider; the server and database start empty.
    void setProviderName(const QString& provider);
    // Creates or upgrades a server's schema when opening (the site tool's `db init`);
    // without it a server whose schema is missing or older is refused.
    void setSchemaUpgrade(bool on) { m_schemaUpgrade = on; }

    // The parts the dialog edits. For the embedded database the server is the
    // folder of the file (empty: the program folder) and the database its name.
    QString server() const;
    QString database() const;
    void setServerAndDatabase(const QString& server, const QString& database);

    // Opens the connection (creating or upgrading the embedded schema); false
    // with lastError() when it cannot.
    bool open();
    void close();
    bool connected() const;
    QString databaseName() const;     // shown after "Подключились к БД "; the file name for SQLite
    QString lastError() const { return m_lastError; }
    QString embeddedFilePath() const; // the file the embedded database uses; empty for a server

    SqlDialect* dialect() const { return m_dialect.get(); }
    // A dialect of the open database for a connection of another thread (a
    // QSqlDatabase::cloneDatabase of DB, opened there); null when none is open.
    std::unique_ptr<SqlDialect> newDialect() const;
    // The backend of the connection (the embedded database before a server is opened).
    Backend backend() const;

    // Writes of the test bench, each in a transaction of its own. With the
    // connection closed they do nothing (AddStock returns 0). A write the
    // database refuses is rolled back and throws DatabaseError.
    int AddStock(int model, int rows, int cols);   // the new stock number
    // Nothing for an empty id.
    void AddDevice(int stock, const QString& id, int row, int col);
    void AddPSITest(int test_type, int stock);
    void FinishPSITest(int Stock, int Num);        // Num: the phase type 1..4
    void DeleteTest(int Num);                      // removes the stock, its devices and phases
    // The number of the stock this connection added last (0 when none, or
    // without a connection).
    int NewStockID();
    // Pairs a device identifier with its factory number, replacing its pair.
    void AddZNomer(const QString& id, const QString& zn);

    // Site set-up: adds a model and returns its id; throws DatabaseError, also
    // without a connection and for an empty name.
    int addModel(const QString& name);
    QList<QPair<int, QString>> models();           // throws DatabaseError

    // Runs a query of the dialect's table by its name (qStock, qDeviceRep,
    // ...) with the one parameter it reads bound to arg, and reads every row.
    // Throws DatabaseError, also without a connection.
    SqlExec::Rows select(const QString& query, const QVariant& arg = {});
    // The stock browser's lists (qStock, qTestDev, qPSI_TEST); throw DatabaseError.
    QList<StockListRow> stockList();
    QList<StockDeviceRow> stockDevices(int stock);
    QList<StockPhaseRow> stockPhases(int stock);

    // Gives a query a statement of the caller's in place of the dialect's (the
    // tests read fixture tables through it); an empty text restores it.
    void overrideStatement(const QString& query, const QString& sql);

    // The connection: tests and site tools may run their own statements on it.
    QSqlDatabase DB;

private:
    // Runs a procedure in a transaction of its own; its outputs land in params.
    void write(const QString& procedure, SqlParams& params);
    void useDialect(std::unique_ptr<SqlDialect> dialect);

    QString m_connectionName;
    QString m_provider;
    bool m_winAuth = false;
    QString m_user = QStringLiteral("sa");
    QString m_password;
    QString m_sslMode;
    QString m_sslRootCert;
    QString m_lastError;
    bool m_schemaUpgrade = false;
    std::unique_ptr<SqlDialect> m_dialect;
    QHash<QString, QString> m_overrides;   // query name -> statement
};
