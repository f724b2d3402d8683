#include "app/mainwindow.h"

#include "app/appversion.h"
#include "app/captionpanel.h"
#include "app/dmphasedatabase.h"
#include "app/importaction.h"
#include "app/stockactions.h"
#include "app/panelstatusbar.h"
#include "base/connectionstring.h"
#include "base/settings.h"
#include "base/operatormessage.h"
#include "base/programfolder.h"
#include "bench/devicefiles.h"
#include "bench/ui/journal.h"
#include "bench/messageintake.h"
#include "bench/pipelink.h"
#include "bench/phasetable.h"
#include "bench/rackgridmodel.h"
#include "bench/ui/rackgridview.h"
#include "bench/rackwatch.h"
#include "bench/ui/testphases.h"
#include "link/pipeclient.h"
#include "reports/batchreports.h"
#include "reports/ui/reportpanes.h"
#include "reports/templates.h"
#include "reports/unitreports.h"
#include "storage/ui/connectiondialog.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/ui/tftests.h"
#include "storage/traffic/trafficforwarder.h"
#include "storage/traffic/trafficspool.h"
#include "storage/sql/backend.h"
#include "storage/traffic/trafficrecorder.h"
#include "storage/trafficretention.h"
#include "storage/trafficstores.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

TfMain::TfMain(TDM& dm, QWidget* parent)
    : QMainWindow(parent)
    , m_dm(dm)
{
    buildWindow();
    buildLogic();
    connectHandlers();
}

TfMain::~TfMain()
{
    FormClose();
}

void TfMain::buildLogic()
{
    m_grid = new RackGridModel(this);
    bindRackSizeEdits(m_grid, edRows, edCols);

    m_journal = new Journal(Log, cbZero, Regional, this);
    m_files = std::make_unique<DeviceFiles>(ProgramFolder::path(), Regional,
                                             [this](const QString& line) { m_journal->addPlainLine(line); });
    m_intake = new MessageIntake(m_journal, m_files.get(), m_grid, Regional, this);

    PipeClient = new TPipeClient(this);
    PipeClient->setObjectName(QStringLiteral("PipeClient"));
    m_pipeLink = new PipeLink(PipeClient, this);
    TimerConn = m_pipeLink->TimerConn();
    TimerConn->setObjectName(QStringLiteral("TimerConn"));

    m_phaseDatabase = std::make_unique<DmPhaseDatabase>(m_dm);
    TestPhases::Band band;
    band.headPanel = headPanel;
    band.indPanel = indPanel;
    band.indCaption = indPanel;
    band.lbTime = lbTime;
    m_phases = new TestPhases(band, m_grid, m_phaseDatabase.get(), Regional, this);
    TestTimer = m_phases->TestTimer();
    TestTimer->setObjectName(QStringLiteral("TestTimer"));

    const ShowReport show = [this](ReportPaneId pane, const QString& path) {
        ReportPane* target = pane == ReportPaneId::W ? W : pane == ReportPaneId::WD ? WD : WT;
        target->navigate(path);
    };
    m_batchReports = std::make_unique<BatchReports>(m_dm, show);
    m_unitReports = std::make_unique<UnitReports>(m_dm, show);
    buildRackWatch();
}

void TfMain::connectHandlers()
{
    connect(btExit, &QPushButton::clicked, this, &TfMain::btExitClick);
    connect(btPlaceAll, &QPushButton::clicked, this, &TfMain::btPlaceAllClick);
    connect(btClear, &QPushButton::clicked, this, &TfMain::Button2Click);
    connect(btClearCnts, &QPushButton::clicked, this, &TfMain::btClearCntsClick);
    connect(btSaveTest, &QPushButton::clicked, this, &TfMain::btSaveTestClick);
    connect(btLoadTest, &QPushButton::clicked, this, &TfMain::btLoadTestClick);
    connect(btLoadReportTest, &QPushButton::clicked, this, &TfMain::btLoadReportTestClick);
    connect(Button1, &QPushButton::clicked, this, &TfMain::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfMain::BitBtn1Click);
    connect(btReport, &QPushButton::clicked, this, &TfMain::btReportClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TfMain::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TfMain::BitBtn3Click);

    for (const PhaseRow& row : PhaseTable) {
        const int phase = row.phase;
        connect(phaseButtons(phase).first, &QPushButton::clicked, this, [this, phase] { StartPhaseClick(phase); });
        connect(phaseButtons(phase).second, &QPushButton::clicked, this, [this, phase] { StopPhaseClick(phase); });
    }

    connect(PipeClient, &TPipeClient::pipeMessage, m_intake, &MessageIntake::handleMessage);
    connect(m_pipeLink, &PipeLink::statusChanged, this, [this](const QString& text) { sb->setPanelText(0, text); });
    connect(m_pipeLink, &PipeLink::journalLine, m_journal, &Journal::addPlainLine);

    connect(&m_dm, &TDM::dbError, this, [this](const QString& text) { sb->setPanelText(2, text); });
    connect(&m_dm, &TDM::dbOk, this, [this] { sb->setPanelText(2, m_databaseState); });
}

bool TfMain::FormCreate()
{
    // 1, 2: the pipe link starts trying once the message loop runs.
    m_pipeLink->start();
    // 3, 4
    m_dm.close();
    ReadSettings();
    if (m_overrides.noBase)
        Settings.NoBase = true;
    if (m_overrides.embeddedDatabase) {
        Settings.Provider.clear();
        Settings.NoBase = false;
        if (!Settings.RecordTrafficSet)
            Settings.RecordTraffic = true;
    }
    if (!m_overrides.pipeName.isEmpty())
        Settings.PipeName = m_overrides.pipeName;
    m_dm.applySettings(Settings);
    PipeClient->setPipeDir(Settings.PipeDir);
    PipeClient->setPeerUser(Settings.PeerUser);
    PipeClient->setPort(Settings.Port);
    m_pipeLink->setNames(Settings.PipeName, Settings.ServerName);
    m_pipeLink->setKeyFile(Settings.KeyFile.isEmpty() ? QString()
                                                      : QDir(ProgramFolder::path()).absoluteFilePath(Settings.KeyFile));
    m_phases->setNoBase(Settings.NoBase);
    m_rackWatch->setSilentSeconds(Settings.SilentSeconds);
    createActions();

    // 5
    if (Settings.NoBase) {
        m_databaseState = QStringLiteral("Работа без БД ");
        sb->setPanelText(2, m_databaseState);
    } else {
        if (!connectDatabase()) {
            m_pipeLink->stop();
            return false;
        }
        startTrafficRecorder();
    }

    // 6 .. 11
    BindPhaseButtons(this);
    btReport->setEnabled(false);
    sb->setPanelText(3, QStringLiteral("Версия: ") + GetVersionString());
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet1), !Settings.NoBase);
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), !Settings.NoBase);
    PageControl1->setCurrentWidget(Settings.NoBase ? TabSheet2 : TabSheet3);
    DisablePhaseButtons();
    m_grid->EnsureCounters();
    return true;
}

ConnectionDialog* TfMain::connectionDialog()
{
    if (!m_connectionDialog)
        m_connectionDialog = std::make_unique<ConnectionDialog>(&m_dm);
    return m_connectionDialog.get();
}

// Opens the database until it works or the operator gives up in the dialog.
bool TfMain::connectDatabase()
{
    for (;;) {
        if (openDatabaseOnce())
            return true;
        m_dm.close();
        const bool made = m_connectionPrompt ? m_connectionPrompt() : connectionDialog()->Execute();
        if (!made) {
            m_dm.close();
            return false;
        }
        // The password stays with the running program; the file never holds it.
        Settings.Provider = m_dm.provider();
        Settings.WinAuth = m_dm.winAuth() ? 1 : 0;
        Settings.User = m_dm.userName();
        Settings.Password = m_dm.password();
        // Without a choice of its own in the file, recording follows the provider chosen.
        if (!Settings.RecordTrafficSet)
            Settings.RecordTraffic = ConnectionString(Settings.Provider).isEmbedded();
        QString error;
        if (!SaveSettings(&error))
            OperatorMessage::tell(error);
        m_dm.close();
    }
}

bool TfMain::openDatabaseOnce()
{
    try {
        if (!m_dm.open() || !m_dm.connected())
            return false;
        m_dm.qModels->open();
        m_dm.qModels->first();
        LoadModels();
    } catch (const DatabaseError&) {
        return false;
    }
    m_databaseState = QStringLiteral("Подключились к БД ") + m_dm.databaseName();
    sb->setPanelText(2, m_databaseState);
    return true;
}

void TfMain::startTrafficRecorder()
{
    if (!Settings.RecordTraffic || !m_dm.connected())
        return;
    // A trouble and the rows lost stay on panel 2 until storing works again.
    const auto trouble = [this](const QString& text) {
        sb->setPanelText(2, text);
        m_journal->addPlainLine(text);
    };
    const auto recovered = [this] {
        sb->setPanelText(2, m_databaseState);
        m_journal->addPlainLine(QStringLiteral("Запись трафика восстановлена"));
    };
    const QString refusedFile = ProgramFolder::filePath(TrafficRecorder::refusedFileName());
    if (m_dm.backend() == Backend::Postgres) {
        // Rows bound for the server wait in the spool in the program folder
        // until the server has them, told with their count.
        m_forwarder = std::make_unique<TrafficForwarder>(
            ProgramFolder::filePath(QString::fromLatin1(TrafficSpool::DefaultFileName)),
            qint64(Settings.SpoolLimitMB) * 1024 * 1024, TrafficStores::open(m_dm.DB), refusedFile);
        connect(m_forwarder.get(), &TrafficForwarder::recorderError, this, trouble);
        connect(m_forwarder.get(), &TrafficForwarder::recorderOk, this, recovered);
        m_intake->setTrafficRecorder(m_forwarder.get());
    } else {
        m_recorder = std::make_unique<TrafficRecorder>(TrafficStores::open(m_dm.DB),
                                                       refusedFile);
        connect(m_recorder.get(), &TrafficRecorder::recorderError, this, trouble);
        connect(m_recorder.get(), &TrafficRecorder::recorderOk, this, recovered);
        m_intake->setTrafficRecorder(m_recorder.get());
    }
    m_retention.reset();
    if (Settings.KeepTrafficDays > 0) {
        m_retention = std::make_unique<TrafficRetention>(m_dm.DB, Settings.KeepTrafficDays,
                                                         [this] { return m_phases->TestTimer()->isActive(); });
        connect(m_retention.get(), &TrafficRetention::failed, this,
                [this](const QString& text) { sb->setPanelText(2, text); });
    }
}

// The stock and import actions keep the regional settings they are given, so
// they are made once the settings file has been read.
void TfMain::createActions()
{
    StockActions::Targets t;
    t.dm = &m_dm;
    t.owner = this;
    t.grid = m_grid;
    t.edRows = edRows;
    t.edCols = edCols;
    t.cbModels = cbModels;
    t.Label11 = Label11;
    t.testPanel = testPanel;
    t.btReport = btReport;
    t.setStatusPanel1 = [this](const QString& text) { sb->setPanelText(1, text); };
    t.stock = &Stock;
    m_stockActions = std::make_unique<StockActions>(t, Regional);
    m_importAction = std::make_unique<ImportAction>(m_dm, this, lbTestName, od2, Regional);
}

void TfMain::LoadModels()
{
    if (Settings.NoBase)
        return;
    cbModels->clear();
    DataSet* q = m_dm.qModels;
    if (!q->isActive())
        q->open();
    for (; !q->eof(); q->next()) {
        const TModel model(q->fieldByName(QStringLiteral("id")).toInt(), q->fieldByName(QStringLiteral("name")).toString());
        cbModels->addItem(model.name, model.id);
    }
    q->close();
    cbModels->setCurrentIndex(cbModels->count() > 0 ? 0 : -1);
}

void TfMain::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_pipeLink->stop();
    // What was received before the end is stored before the program goes.
    if (m_recorder)
        m_recorder->flush();
    // On a server they reach the spool; the server gets them at the next
    // start if not before: the end never waits for it.
    if (m_forwarder) {
        m_intake->setTrafficRecorder(nullptr);
        m_forwarder.reset();
    }
}

void TfMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfMain::btExitClick()
{
    close();
}

void TfMain::btPlaceAllClick()
{
    DisablePhaseButtons();
    m_grid->PlaceAll(edSeed->text(), edRows->value(), edCols->value());
}

void TfMain::Button2Click()
{
    BindPhaseButtons(this);
    DisablePhaseButtons();
    m_grid->Clear(edRows->value(), edCols->value());
}

void TfMain::btClearCntsClick()
{
    m_grid->ResetCounters();
    m_rackWatch->countersReset();
    sG->viewport()->update();
}

void TfMain::StartPhaseClick(int phase)
{
    m_phases->StartPhase(phase, Stock.TestNo);
}

void TfMain::StopPhaseClick(int phase)
{
    m_phases->StopPhase(Stock.TestNo, phase);
}

void TfMain::btSaveTestClick()
{
    if (m_stockActions)
        m_stockActions->btSaveTestClick();
}

void TfMain::btLoadTestClick()
{
    if (m_stockActions)
        m_stockActions->btLoadTestClick();
}

void TfMain::btLoadReportTestClick()
{
    if (m_stockActions)
        m_stockActions->btLoadReportTestClick();
}

// "Отчеты": the test browser for looking and deleting; its choice is not used.
void TfMain::Button1Click()
{
    TfTests browser(m_dm, this, Regional);
    browser.exec();
}

void TfMain::BitBtn1Click()
{
    if (m_importAction)
        m_importAction->BitBtn1Click();
}

ReportContext& TfMain::reportStock()
{
    Stock.ModelSelectorText = cbModels->currentText();
    Stock.regional = Regional;
    return Stock;
}

// A report that fails ends its button action with the reason in an error box.
void TfMain::runReport(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ReportError& e) {
        OperatorMessage::tell(e.text(), OperatorMessage::Kind::Error);
    } catch (const DatabaseError& e) {
        OperatorMessage::tell(e.text(), OperatorMessage::Kind::Error);
    }
}

void TfMain::btReportClick()
{
    // What the run wrote before a failure is kept, as its files are.
    runReport([this] { m_batchReports->btReportClick(reportStock()); });
}

void TfMain::BitBtn2Click()
{
    runReport([this] { m_unitReports->BitBtn2Click(edZN->text(), reportStock()); });
}

void TfMain::BitBtn3Click()
{
    runReport([this] { m_unitReports->BitBtn3Click(edID->text(), reportStock()); });
}
