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
class TDM;
class TDeviceFiles;
class TJournal;
class TMessageIntake;
class TPipeClient;
class TPipeLink;
class TRackGridModel;
class TRackGridView;
class RackWatch;
class UnknownDevicesPanel;
class TTestPhases;
class TTrafficRecorder;
class DmPhaseDatabase;
class ImportAction;
class StockActions;
class BatchReports;
class TModelStats;
class TReportPane;
class UnitReports;
struct ReportContext;

// The workstation's main window: the bands, the three pages, the status bar
// and the state shared by the test bench, the stocks and the reports. The
// handlers forward to the classes that hold the logic.
class TfMain final : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfMain(TDM& dm, QWidget* parent = nullptr);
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
    void setMessageBox(std::function<void(const QString&)> show) { m_messageBox = std::move(show); }

    void LoadModels();
    // Selects the model list entry of a database id; -1 when it is not listed.
    int selectModelById(int id);
    // The model of the selected entry, or nullptr.
    const TModel* selectedModel() const;

    // Shared state, zero or empty at creation.
    QDateTime TimeStart;
    int CurrentTestID = 0;
    QString Pattern;
    TRackTable arr;
    std::array<TPeriod, 4> periods;   // slot 1 (normal conditions) is periods[0]
    int TestNo = 0;
    int ReportTest = 0;
    QString Model;
    int Rows = 0;
    int Cols = 0;
    QDateTime TestDate;
    QString TestFile;

    // Controls, by their names.
    CaptionPanel* headPanel = nullptr;
    CaptionPanel* indPanel = nullptr;
    QLabel* lbTime = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QLabel* lbTestName = nullptr;
    PanelStatusBar* sb = nullptr;

    // Page "Тестирование".
    QComboBox* cbModels = nullptr;
    QLineEdit* edSeed = nullptr;
    QSpinBox* edRows = nullptr;
    QSpinBox* edCols = nullptr;
    QPushButton* btPlaceAll = nullptr;
    QPushButton* btClear = nullptr;
    QPushButton* btSaveTest = nullptr;
    QPushButton* btLoadTest = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* Label11 = nullptr;
    TRackGridView* sG = nullptr;
    QPushButton* btClearCnts = nullptr;
    QPushButton* btNUStart = nullptr;
    QPushButton* btNUStop = nullptr;
    QPushButton* btLOStart = nullptr;
    QPushButton* btHIStop = nullptr;
    QPushButton* btHIStart = nullptr;
    QPushButton* btLOStop = nullptr;
    QPushButton* btNU2Start = nullptr;
    QPushButton* btNU2Stop = nullptr;
    QCheckBox* cbZero = nullptr;
    QLabel* lbRackSummary = nullptr;
    QWidget* UnknownHolder = nullptr;
    UnknownDevicesPanel* UnknownPanel = nullptr;

    // Page "Журнал сообщений".
    QTextEdit* Log = nullptr;

    // Page "Отчеты по тестам".
    CaptionPanel* testPanel = nullptr;
    QPushButton* btLoadReportTest = nullptr;
    QPushButton* btReport = nullptr;
    QLineEdit* edZN = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLineEdit* edID = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* btExit = nullptr;
    QTabWidget* PageControl2 = nullptr;
    TReportPane* W = nullptr;
    TReportPane* WD = nullptr;
    TReportPane* WT = nullptr;
    TModelStats* ModelStats = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QTableView* DBGrid1 = nullptr;

    // Non-visual parts.
    TPipeClient* PipeClient = nullptr;
    QTimer* TimerConn = nullptr;
    QTimer* TestTimer = nullptr;
    QFileDialog* od2 = nullptr;

    // The logic behind the controls.
    TRackGridModel* grid() const { return m_grid; }
    TJournal* journal() const { return m_journal; }
    TMessageIntake* intake() const { return m_intake; }
    TPipeLink* pipeLink() const { return m_pipeLink; }
    TTestPhases* phases() const { return m_phases; }
    RackWatch* rackWatch() const { return m_rackWatch; }
    TTrafficRecorder* trafficRecorder() const { return m_recorder.get(); }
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
    void buildWindow();
    void buildLogic();
    void buildRackWatch();
    void connectHandlers();
    void startTrafficRecorder();
    void createActions();
    void showDatabaseState();
    QWidget* buildTestingPage();
    QWidget* buildJournalPage();
    QWidget* buildReportsPage();
    QWidget* buildPhaseRows();

    void FormClose();
    bool connectDatabase();
    bool openDatabaseOnce();
    void showMessage(const QString& text);
    ReportContext reportContext() const;
    void takeReportResults(const ReportContext& ctx);
    void runReport(const std::function<void()>& action);

    TDM& m_dm;
    StartOverrides m_overrides;
    ConnectionPrompt m_connectionPrompt;
    std::function<void(const QString&)> m_messageBox;
    TRackGridModel* m_grid = nullptr;
    TJournal* m_journal = nullptr;
    std::unique_ptr<TDeviceFiles> m_files;
    TMessageIntake* m_intake = nullptr;
    TPipeLink* m_pipeLink = nullptr;
    std::unique_ptr<DmPhaseDatabase> m_phaseDatabase;
    TTestPhases* m_phases = nullptr;
    RackWatch* m_rackWatch = nullptr;
    std::unique_ptr<TTrafficRecorder> m_recorder;
    std::unique_ptr<StockActions> m_stockActions;
    std::unique_ptr<ImportAction> m_importAction;
    std::unique_ptr<BatchReports> m_batchReports;
    std::unique_ptr<UnitReports> m_unitReports;
    QString m_databaseState;
    std::vector<std::unique_ptr<TModel>> m_models;
    bool m_closed = false;
};
