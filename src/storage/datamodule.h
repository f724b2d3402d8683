#pragma once

#include "storage/sql/backend.h"
#include "storage/dataset.h"
#include "storage/sql/sqlexec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

class SqlDialect;
struct TSettings;

// The data module: the one database connection `DB`, every query and procedure
// call of the workstation by name (the datasets that grids bind to), and the
// five writes of the test bench. It never shows a window: the connection dialog
// belongs to the window that asks for it. One instance, `DM`, lives for the
// whole run.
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
    // with lastError() when it cannot. Closing closes every dataset too.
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
    // database refuses is rolled back and emits dbError("Ошибка БД: " + text);
    // a successful one emits dbOk().
    int AddStock(int model, int rows, int cols);   // the new stock number, or 0
    // Nothing for an empty id; the database's reason when it refuses the device.
    QString AddDevice(int stock, const QString& id, int row, int col);
    void AddPSITest(int test_type, int stock);
    void FinishPSITest(int Stock, int Num);        // Num: the phase type 1..4
    void DeleteTest(int Num);                      // removes the stock, its devices and phases

    // Runs a query of the dialect's table by its name (qStock, qDeviceRep,
    // ...) with the one parameter it reads bound to arg, and reads every row.
    // Throws DatabaseError, also without a connection.
    SqlExec::Rows select(const QString& query, const QVariant& arg = {});
    // Gives a query a statement of the caller's in place of the dialect's (the
    // tests read fixture tables through it); an empty text restores it.
    void overrideStatement(const QString& query, const QString& sql);

    // Site set-up: adds a model and returns its id (0 and lastError() on failure).
    int addModel(const QString& name);
    QList<QPair<int, QString>> models();           // throws DatabaseError

    // The connection: tests and site tools may run their own statements on it.
    QSqlDatabase DB;

    DataSet* qStock;
    DataSet* qTestDev;
    DataSet* qPSI_TEST;
    DataSet* qModels;
    DataSet* Q;
    DataSet* qAddStock;
    DataSet* qPSI_NewTestID;
    DataSet* PSI_AddDevice;
    DataSet* spPSI_ADDTEST;
    DataSet* qPSI_CloseTest;
    DataSet* PSI_DelTest;
    DataSet* qZNomera;
    DataSet* qDeviceRep;
    DataSet* qDeviceDetail;
    DataSet* qPSI_TraficTest;
    DataSet* qID_IMEI;
    DataSet* qTestsByZN;
    DataSet* qDetailsByZN;
    DataSet* qEventsByZN;
    DataSet* qTestsByID;
    DataSet* qDetailsByID;
    DataSet* qEventsByID;
    DataSet* qModelsStat;

signals:
    void dbError(const QString& text);
    void dbOk();

public slots:
    // Master-detail: the devices and phases of the current stock.
    void qStockAfterScroll();

private:
    DataSet* makeQuery(const QString& name, const QStringList& params = {});
    DataSet* makeProc(const QString& name, const QString& procedure, const QStringList& params);
    bool write(DataSet* proc, QString* error);
    void closeDataSets();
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
    QList<DataSet*> m_dataSets;
    QHash<QString, QString> m_overrides;   // query name -> statement
};
