#pragma once

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/tmodel.h"
#include "reports/reportcontext.h"

class CaptionPanel;
class PanelStatusBar;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTimer;
class QToolButton;
class ConnectionDialog;
class TDM;
class Journal;
class RackGridModel;
class RackGridView;
class RackWatch;
class UnknownDevicesPanel;
class TestPhases;
class WorkstationEngine;
class ImportAction;
class StockActions;
class BatchReports;
class ModelStatsPage;
class ReportPane;
class UnitReports;
struct ReportContext;
struct StoredStock;

// The workstation's main window: the bands, the three pages, the status bar
// and the state shared by the test bench, the stocks and the reports. The
// handlers forward to the classes that hold the logic.
class TfMain final : public QMainWindow
{
    Q_OBJECT

public:
    // The window with an engine of its own.
    explicit TfMain(TDM& dm, QWidget* parent = nullptr);
    // The window over the engine made before it, which outlives the window.
    TfMain(TDM& dm, WorkstationEngine& engine, QWidget* parent = nullptr);
    ~TfMain() override;

    // Start-up of the window: settings, database, models, buttons, counters.
    // Returns false when the operator cancelled the connection dialog; the
    // program then ends.
    bool FormCreate();

    // Values that the command line puts over the settings file, applied right
    // after it is read.
    struct StartOverrides
    {
        bool noBase = false;        // --nobase
        bool embeddedDatabase = false;   // the embedded file of the program folder, whatever Provider says
        QString pipeName;           // non-empty: this pipe instead of [Server] PipeName
    };
    void setStartOverrides(const StartOverrides& overrides) { m_overrides = overrides; }

    // Shown instead of the data module's connection dialog (tests). Returns
    // true when it made a connection, false when the operator cancelled.
    using ConnectionPrompt = std::function<bool()>;
    void setConnectionPrompt(ConnectionPrompt prompt) { m_connectionPrompt = std::move(prompt); }
    // Shown instead of a warning box (tests).

    void LoadModels();

    // Closes the window without asking about a phase that runs: the phase
    // stays open (a stop signal).
    void closeWithoutQuestion();
    // The question "Выход" and closing the window ask while a phase runs.
    static QString exitDuringPhaseText(int phase, int stock);
    // The question a loaded stock asks when a phase of it was left open.
    static QString openRunText(int phase, int stock, const QDateTime& start);

    // The stock loaded last, shared with the stock actions and the reports.
    ReportContext Stock;

    // Controls, by their names.
    CaptionPanel* headPanel = nullptr;        // band over the pages: the firm, or the phase running
    CaptionPanel* indPanel = nullptr;         // its part that takes the phase colour
    QLabel* lbTime = nullptr;                 // "Время теста: " and the elapsed time
    QTabWidget* PageControl1 = nullptr;       // the three pages
    QWidget* TabSheet1 = nullptr;             // "Тестирование"
    QWidget* TabSheet2 = nullptr;             // "Журнал сообщений"
    QWidget* TabSheet3 = nullptr;             // "Отчеты по тестам"
    QLabel* lbTestName = nullptr;             // progress caption of the workbook import
    PanelStatusBar* sb = nullptr;             // pipe link, stock, database, version

    // Page "Тестирование".
    QComboBox* cbModels = nullptr;
    QLineEdit* edSeed = nullptr;              // first identifier for "Расставить"
    QSpinBox* edRows = nullptr;
    QSpinBox* edCols = nullptr;
    QPushButton* btPlaceAll = nullptr;
    QPushButton* btClear = nullptr;
    QPushButton* btSaveTest = nullptr;
    QPushButton* btLoadTest = nullptr;
    QPushButton* BitBtn1 = nullptr;           // "Загрузить серийные номера": the workbook import
    QLabel* Label11 = nullptr;                // caption of the stock: "Выборка № N объем M шт."
    RackGridView* sG = nullptr;              // the rack grid
    QPushButton* btClearCnts = nullptr;
    QPushButton* btNUStart = nullptr;
    QPushButton* btNUStop = nullptr;
    QPushButton* btLOStart = nullptr;
    QPushButton* btHIStop = nullptr;
    QPushButton* btHIStart = nullptr;
    QPushButton* btLOStop = nullptr;
    QPushButton* btNU2Start = nullptr;
    QPushButton* btNU2Stop = nullptr;
    QCheckBox* cbZero = nullptr;              // journal shows only records numbered zero
    QLabel* lbRackSummary = nullptr;          // "Слышно X из Y, молчат Z, неизвестных W"
    QWidget* UnknownHolder = nullptr;         // holds the list of unknown devices
    UnknownDevicesPanel* UnknownPanel = nullptr;   // identifiers heard that match no cell

    // Page "Журнал сообщений".
    QTextEdit* Log = nullptr;

    // Page "Отчеты по тестам".
    CaptionPanel* testPanel = nullptr;        // caption of the stock chosen for the reports
    QPushButton* btLoadReportTest = nullptr;
    QPushButton* btReport = nullptr;
    QLineEdit* edZN = nullptr;
    QPushButton* BitBtn2 = nullptr;           // "Найти по заводскому №": reports of one device by edZN
    QLineEdit* edID = nullptr;
    QPushButton* BitBtn3 = nullptr;           // "Найти по  id": reports of one device by edID
    QPushButton* Button1 = nullptr;           // "Отчеты": the test browser "Тесты ПСИ"
    QPushButton* btExit = nullptr;
    QTabWidget* PageControl2 = nullptr;       // the report panes and the statistics
    ReportPane* W = nullptr;                 // pane of the rack-grid report
    ReportPane* WD = nullptr;                // pane of the detail report
    ReportPane* WT = nullptr;                // pane of the traffic report
    ModelStatsPage* ModelStats = nullptr;
    QToolButton* SpeedButton1 = nullptr;      // reads the statistics by model again
    QTableView* DBGrid1 = nullptr;            // grid of the statistics by model

    // Non-visual parts.
    QTimer* TestTimer = nullptr;
    QFileDialog* od2 = nullptr;               // open dialog of the workbook import

    // The logic behind the controls.
    RackGridModel* grid() const { return m_grid; }
    Journal* journal() const { return m_journal; }
    TestPhases* phases() const { return m_phases; }
    RackWatch* rackWatch() const { return m_rackWatch; }
    WorkstationEngine* engine() const { return m_engine; }
    StockActions* stockActions() const { return m_stockActions.get(); }
    ImportAction* importAction() const { return m_importAction.get(); }
    BatchReports* batchReports() const { return m_batchReports.get(); }
    UnitReports* unitReports() const { return m_unitReports.get(); }
    TDM& dm() const { return m_dm; }

    // Handlers.
    void btExitClick();
    void btPlaceAllClick();
    void Button2Click();
    void btClearCntsClick();
    void StartPhaseClick(int phase);
    void StopPhaseClick(int phase);
    void btSaveTestClick();
    void btLoadTestClick();
    void btLoadReportTestClick();
    void Button1Click();
    void BitBtn1Click();
    void btReportClick();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The start and stop button fields of phase 1..4 (names and captions come from PhaseTable).
    std::pair<QPushButton*&, QPushButton*&> phaseButtons(int phase);
    // "Соединение", made when first needed.
    ConnectionDialog* connectionDialog();
    void buildWindow();
    void buildLogic();
    void buildRackWatch();
    void setTestingTabOrder();
    void connectHandlers();
    void createActions();
    void showDatabaseState();
    QWidget* buildTestingPage();
    QWidget* buildJournalPage();
    QWidget* buildReportsPage();
    QWidget* buildPhaseRows();

    void FormClose();
    bool connectDatabase();
    bool openDatabaseOnce();
    // The stock value with the window's current model text and regional settings.
    ReportContext& reportStock();
    void runReport(const std::function<void()>& action);

    TfMain(TDM& dm, WorkstationEngine* engine, QWidget* parent);
    // Offers to end a phase of the stock just loaded that was left open.
    void offerToEndOpenRun(const StoredStock& stock);
    // The outcome of a database write in panel 2: "Ошибка БД: " and the
    // server's text until the next good write (empty failure) restores the
    // database state.
    void showDatabaseWrite(const QString& failure);
    // Runs an action's write and shows its outcome; false when it failed.
    bool databaseWrite(const std::function<void()>& write);

    TDM& m_dm;
    WorkstationEngine* m_engine;
    StartOverrides m_overrides;
    ConnectionPrompt m_connectionPrompt;
    std::unique_ptr<ConnectionDialog> m_connectionDialog;
    RackGridModel* m_grid = nullptr;
    Journal* m_journal = nullptr;
    TestPhases* m_phases = nullptr;
    RackWatch* m_rackWatch = nullptr;
    std::unique_ptr<StockActions> m_stockActions;
    std::unique_ptr<ImportAction> m_importAction;
    std::unique_ptr<BatchReports> m_batchReports;
    std::unique_ptr<UnitReports> m_unitReports;
    QString m_databaseState;
    bool m_closed = false;
    bool m_askOnClose = true;
};
