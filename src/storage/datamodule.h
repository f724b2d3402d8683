#pragma once

#include "storage/dataset.h"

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
// folder (default orvek.db). Other providers are refused until their dialect exists.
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
    QString embeddedFilePath() const; // the file the embedded database uses

    SqlDialect* dialect() const { return m_dialect.get(); }

    // Writes of the test bench, each in a transaction of its own. With the
    // connection closed they do nothing (AddStock returns 0). A write the
    // database refuses is rolled back and emits dbError("Ошибка БД: " + text);
    // a successful one emits dbOk().
    int AddStock(int model, int rows, int cols);   // the new stock number, or 0
    void AddDevice(int stock, const QString& id, int row, int col);   // nothing for an empty id
    void AddPSITest(int test_type, int stock);
    void FinishPSITest(int Stock, int Num);        // Num: the phase type 1..4
    void DeleteTest(int Num);                      // removes the stock, its devices and phases

    // Site set-up: adds a model and returns its id (0 and lastError() on failure).
    int addModel(const QString& name);
    QList<QPair<int, QString>> models();           // throws DatabaseError

    // The connection: tests and site tools may run their own statements on it.
    QSqlDatabase DB;

    TDataSet* qStock;
    TDataSet* qTestDev;
    TDataSet* qPSI_TEST;
    TDataSet* qModels;
    TDataSet* Q;
    TDataSet* qAddStock;
    TDataSet* qPSI_NewTestID;
    TDataSet* PSI_AddDevice;
    TDataSet* spPSI_ADDTEST;
    TDataSet* qPSI_CloseTest;
    TDataSet* PSI_DelTest;
    TDataSet* qZNomera;
    TDataSet* qDeviceRep;
    TDataSet* qDeviceDetail;
    TDataSet* qPSI_TraficTest;
    TDataSet* qID_IMEI;
    TDataSet* qTestsByZN;
    TDataSet* qDetailsByZN;
    TDataSet* qEventsByZN;
    TDataSet* qTestsByID;
    TDataSet* qDetailsByID;
    TDataSet* qEventsByID;
    TDataSet* qModelsStat;

signals:
    void dbError(const QString& text);
    void dbOk();

public slots:
    // Master-detail: the devices and phases of the current stock.
    void qStockAfterScroll();

private:
    TDataSet* makeQuery(const QString& name, const QStringList& params = {});
    TDataSet* makeProc(const QString& name, const QString& procedure, const QStringList& params);
    bool write(TDataSet* proc, QString* error);
    void closeDataSets();

    QString m_connectionName;
    QString m_provider;
    bool m_winAuth = false;
    QString m_user = QStringLiteral("sa");
    QString m_password;
    QString m_lastError;
    std::unique_ptr<SqlDialect> m_dialect;
    QList<TDataSet*> m_dataSets;
};
