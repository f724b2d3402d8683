/*
 * Implements the main window's start-up, database connection, closing and button handlers.
 * Construction builds the widgets, then the logic objects over the engine (grid, journal, phases,
 * report builders, rack watch), then connects buttons and engine signals. FormCreate must be
 * called afterwards: it reads settings, applies the start overrides, creates the stock and import
 * actions and opens the database. Database writes go through databaseWrite and reports through
 * runReport, which turn their errors into the status bar or an error box. FormClose finishes the
 * engine once, whether it is reached from closeEvent or from the destructor.
 */
#include "app/mainwindow.h"

#include "app/appversion.h"
#include "app/captionpanel.h"
#include "app/importaction.h"
#include "app/stockactions.h"
#include "app/panelstatusbar.h"
#include "base/connectionstring.h"
#include "base/settings.h"
#include "base/operatormessage.h"
#include "base/programfolder.h"
#include "bench/ui/journal.h"
#include "bench/phaserun.h"
#include "bench/phasetable.h"
#include "bench/rackgridmodel.h"
#include "bench/ui/rackgridview.h"
#include "bench/rackwatch.h"
#include "bench/workstationengine.h"
#include "bench/ui/testphases.h"
#include "reports/batchreports.h"
#include "reports/ui/reportpanes.h"
#include "reports/templates.h"
#include "reports/unitreports.h"
#include "storage/ui/connectiondialog.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/ui/tftests.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

// Delegates to the pointer constructor, because the engine has to exist before that constructor
// runs. Reparenting happens afterwards, so the engine is deleted along with the window.
TfMain::TfMain(TDM& dm, QWidget* parent)
    : TfMain(dm, new WorkstationEngine(dm, Regional, ProgramFolder::path()), parent)
{
    // The engine made here is the window's own, a child like its other parts.
    m_engine->setParent(this);
}

// An engine passed by reference stays the caller's and must outlive the window, because the
// destructor's FormClose still calls it.
TfMain::TfMain(TDM& dm, WorkstationEngine& engine, QWidget* parent)
    : TfMain(dm, &engine, parent)
{
}

TfMain::TfMain(TDM& dm, WorkstationEngine* engine, QWidget* parent)
    : QMainWindow(parent)
    , m_dm(dm)
    , m_engine(engine)
{
    // The order is required: buildLogic uses the widgets from buildWindow, and connectHandlers
    // connects to the journal and the objects buildLogic made.
    buildWindow();
    buildLogic();
    connectHandlers();
}

TfMain::~TfMain()
{
    // FormClose checks m_closed, so a window already closed through closeEvent does not finish the
    // engine a second time.
    FormClose();
}

void TfMain::buildLogic()
{
    m_grid = m_engine->grid();
    bindRackSizeEdits(m_grid, edRows, edCols);

    m_journal = new Journal(Log, cbZero, Regional, this);
    // The journal's zero-only filter is forwarded to the engine; the lambda captures the engine
    // pointer rather than the window.
    m_journal->setFilterFollower([engine = m_engine](bool zeroOnly) { engine->setJournalZeroOnly(zeroOnly); });

    TestPhases::Band band;
    band.headPanel = headPanel;
    band.indPanel = indPanel;
    // indPanel serves as both the indicator panel and its caption.
    band.indCaption = indPanel;
    band.lbTime = lbTime;
    m_phases = new TestPhases(band, m_engine->phases(), Regional, this);
    TestTimer = m_phases->TestTimer();

    const ShowReport show = [this](ReportPaneId pane, const QString& path) {
        // Any pane id other than W and WD goes to WT.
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

    // Each phase in PhaseTable gets its start and stop button, with the phase number captured by
    // value.
    for (const PhaseRow& row : PhaseTable) {
        const int phase = row.phase;
        connect(phaseButtons(phase).first, &QPushButton::clicked, this, [this, phase] { StartPhaseClick(phase); });
        connect(phaseButtons(phase).second, &QPushButton::clicked, this, [this, phase] { StopPhaseClick(phase); });
    }

    connect(m_engine, &WorkstationEngine::linkStatus, this, [this](const QString& text) { sb->setPanelText(0, text); });
    connect(m_engine, &WorkstationEngine::journalLines, m_journal, &Journal::addIntakeLines);
    // A trouble of the traffic and the rows lost stay on panel 2 until storing works again.
    connect(m_engine, &WorkstationEngine::trafficError, this, [this](const QString& text) {
        sb->setPanelText(2, text);
        m_journal->addPlainLine(text);
    });
    // trafficOk puts back the last database state text on panel 2 rather than leaving it empty.
    connect(m_engine, &WorkstationEngine::trafficOk, this, [this] {
        sb->setPanelText(2, m_databaseState);
        m_journal->addPlainLine(QStringLiteral("Запись трафика восстановлена"));
    });
    connect(m_engine, &WorkstationEngine::retentionFailed, this, [this](const QString& text) { sb->setPanelText(2, text); });

    connect(m_engine, &WorkstationEngine::databaseWritten, this, &TfMain::showDatabaseWrite);
}

bool TfMain::FormCreate()
{
    // 1, 2: the pipe link starts trying once the message loop runs.
    m_engine->startLink();
    // 3, 4
    m_dm.close();
    ReadSettings();
    // The overrides are applied after ReadSettings so that they win over the file. NoBase is
    // forced on, or for the embedded database the provider is cleared, NoBase is forced off and
    // traffic recording is turned on unless the file chose otherwise. A pipe name replaces the
    // file's.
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
    m_engine->applySettings(Settings);
    createActions();

    // 5
    if (Settings.NoBase) {
        m_databaseState = QStringLiteral("Работа без БД ");
        sb->setPanelText(2, m_databaseState);
    } else {
        // What arrives while the database is not open waits in the spool.
        m_engine->startTrafficSpool(Settings);
        // When the operator refuses to connect, the engine is finished and false is returned, so
        // main ends without showing the window.
        if (!connectDatabase()) {
            m_engine->finish();
            return false;
        }
        // Storing of traffic begins only once the database is open.
        m_engine->storeTraffic(Settings);
    }

    // 6 .. 11
    BindPhaseButtons(this);
    btReport->setEnabled(false);
    sb->setPanelText(3, QStringLiteral("Версия: ") + GetVersionString());
    // Without a database the two database pages are hidden and TabSheet2 is shown; otherwise
    // TabSheet3 is shown first.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet1), !Settings.NoBase);
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), !Settings.NoBase);
    PageControl1->setCurrentWidget(Settings.NoBase ? TabSheet2 : TabSheet3);
    DisablePhaseButtons();
    m_grid->EnsureCounters();
    return true;
}

ConnectionDialog* TfMain::connectionDialog()
{
    // The dialog is made on first use and kept for later attempts.
    if (!m_connectionDialog)
        m_connectionDialog = std::make_unique<ConnectionDialog>(&m_dm);
    return m_connectionDialog.get();
}

// Opens the database until it works or the operator gives up in the dialog.
bool TfMain::connectDatabase()
{
    // Each round tries to open. On failure m_connectionPrompt, when set, replaces the dialog, and
    // cancelling returns false with the module closed. An accepted choice is copied into Settings
    // and saved, and the module is closed so that the next round opens with it.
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
        // A failed save is only reported, and the loop still retries the connection.
        if (!SaveSettings(&error))
            OperatorMessage::tell(error);
        m_dm.close();
    }
}

bool TfMain::openDatabaseOnce()
{
    // A DatabaseError from opening or from loading the models counts as a failed attempt, so
    // connectDatabase asks again.
    try {
        if (!m_dm.open() || !m_dm.connected())
            return false;
        LoadModels();
    } catch (const DatabaseError&) {
        return false;
    }
    m_databaseState = QStringLiteral("Подключились к БД ") + m_dm.databaseName();
    sb->setPanelText(2, m_databaseState);
    return true;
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
    t.showDatabaseWrite = [this](const QString& failure) { showDatabaseWrite(failure); };
    t.stock = &Stock;
    t.phaseRunning = [this] { return m_engine->phases()->running(); };
    t.loaded = [this](const StoredStock& stock) { offerToEndOpenRun(stock); };
    m_stockActions = std::make_unique<StockActions>(t, Regional);
    m_importAction = std::make_unique<ImportAction>(m_dm, this, lbTestName, od2, Regional);
}

void TfMain::LoadModels()
{
    // Each model's name goes into the combo with its id as item data. The first model is selected,
    // or none (index -1) when the list is empty.
    if (Settings.NoBase)
        return;
    cbModels->clear();
    for (const auto& [id, name] : m_dm.models()) {
        const TModel model(id, name);
        cbModels->addItem(model.name, model.id);
    }
    cbModels->setCurrentIndex(cbModels->count() > 0 ? 0 : -1);
}

void TfMain::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // What was received before the end is stored, or kept in the spool for
    // the next start: the end never waits for a server.
    m_engine->finish();
}

void TfMain::closeEvent(QCloseEvent* event)
{
    PhaseRun* run = m_engine->phases();
    // The question is asked only on a normal close, before FormClose has run, while a phase is
    // running. Yes ends the phase first, No closes and leaves it open, and Cancel keeps the
    // window.
    if (m_askOnClose && !m_closed && run->running()) {
        const OperatorMessage::Answer answer = OperatorMessage::ask(
            exitDuringPhaseText(run->phase(), run->stock()), true, OperatorMessage::Answer::No);
        if (answer == OperatorMessage::Answer::Cancel) {
            event->ignore();
            return;
        }
        if (answer == OperatorMessage::Answer::Yes)
            StopPhaseClick(run->phase());
    }
    FormClose();
    event->accept();
}

void TfMain::closeWithoutQuestion()
{
    // Clearing m_askOnClose makes closeEvent skip the question, so a running phase stays open, as
    // it does when the answer is No.
    m_askOnClose = false;
    close();
}

QString TfMain::exitDuringPhaseText(int phase, int stock)
{
    // The phase name is trimmed and given one leading space so that it follows the preceding word
    // with a single space, whatever padding PhaseText has.
    return QStringLiteral("Идет%1 (выборка № %2).\nЗакончить этап перед выходом?\n"
                          "Да - закончить и выйти, Нет - выйти, не заканчивая, Отмена - остаться.")
        .arg(TestPhases::PhaseText(phase).trimmed().prepend(QLatin1Char(' ')))
        .arg(stock);
}

QString TfMain::openRunText(int phase, int stock, const QDateTime& start)
{
    // The start is shown as day.month.year hours:minutes:seconds.
    return QStringLiteral("Выборка № %1: не закончен%2, начат %3.\nЗакончить его сейчас?")
        .arg(stock)
        .arg(TestPhases::PhaseText(phase).trimmed().prepend(QLatin1Char(' ')))
        .arg(start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

void TfMain::offerToEndOpenRun(const StoredStock& stock)
{
    const PhaseRun* run = m_engine->phases();
    // Periods are numbered from 1 in order, so periods[0] is phase 1. A period is offered only
    // when it has a start and no end and is not the phase running here on this stock. Each Yes
    // writes through databaseWrite, so a failure shows on panel 2 and the next period is still
    // offered.
    for (int p = 1; p <= int(stock.periods.size()); ++p) {
        const StockPeriod& period = stock.periods[p - 1];
        if (!period.start.isValid() || period.end.isValid())
            continue;
        if (run->running() && run->stock() == stock.id && run->phase() == p)
            continue;   // the phase running here
        if (OperatorMessage::ask(openRunText(p, stock.id, period.start), false, OperatorMessage::Answer::No)
            == OperatorMessage::Answer::Yes)
            databaseWrite([&] { m_dm.FinishPSITest(stock.id, p); });
    }
}

void TfMain::showDatabaseWrite(const QString& failure)
{
    // Panel 2 shows the database state when the write succeeded and the error text when it failed.
    sb->setPanelText(2, failure.isEmpty() ? m_databaseState : QStringLiteral("Ошибка БД: ") + failure);
}

// Only DatabaseError is caught; any other exception passes through without touching the status
// bar.
bool TfMain::databaseWrite(const std::function<void()>& write)
{
    try {
        write();
    } catch (const DatabaseError& e) {
        showDatabaseWrite(e.text());
        return false;
    }
    showDatabaseWrite(QString());
    return true;
}

void TfMain::btExitClick()
{
    close();
}

void TfMain::btPlaceAllClick()
{
    // Placing or clearing the rack disables the phase buttons first, and the grid takes its size
    // from the row and column edits.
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
    // Counters are reset in both the grid and the rack watch, then the grid view is repainted.
    m_rackWatch->countersReset();
    sG->viewport()->update();
}

void TfMain::StartPhaseClick(int phase)
{
    // A phase starts on the stock loaded now.
    m_phases->StartPhase(phase, Stock.TestNo);
}

// A phase ends on the stock it started on, whatever was loaded meanwhile.
void TfMain::StopPhaseClick(int phase)
{
    const PhaseRun* run = m_engine->phases();
    // When no phase is running, the loaded stock is used.
    m_phases->StopPhase(run->running() ? run->stock() : Stock.TestNo, phase);
}

void TfMain::btSaveTestClick()
{
    // The stock actions exist only after createActions in FormCreate; before that the button does
    // nothing, and the same holds for the import button.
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
    if (m_stockActions && m_stockActions->reportsApart()) {
        // Chosen on the reports page during a phase: named by its own model.
        ReportContext& apart = m_stockActions->reportContext();
        apart.regional = Regional;
        return apart;
    }
    // Otherwise the loaded stock is used, with the model combo's current text and the current
    // regional settings copied in before each report.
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
    // The factory number and identifier edits feed the single-unit reports as the text stands when
    // the button is pressed.
    runReport([this] { m_unitReports->BitBtn2Click(edZN->text(), reportStock()); });
}

void TfMain::BitBtn3Click()
{
    runReport([this] { m_unitReports->BitBtn3Click(edID->text(), reportStock()); });
}
