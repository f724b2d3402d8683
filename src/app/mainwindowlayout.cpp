// The main window's controls, laid out in code. Every control carries its name
// as object name so that tests and screenshots find it.
#include "app/mainwindow.h"

#include "app/appfont.h"
#include "app/captionpanel.h"
#include "app/importaction.h"
#include "app/logowidget.h"
#include "app/panelstatusbar.h"
#include "bench/phasetable.h"
#include "bench/ui/rackgridview.h"
#include "reports/ui/modelstats.h"
#include "reports/ui/reportpanes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

namespace {

// The band colours: headPanel gets a cream background with a navy caption, while indPanel uses
// medium grey behind a cream caption.
const QColor Cream(255, 251, 240);
const QColor Navy(0, 0, 128);
const QColor MediumGrey(160, 160, 164);

// Sets the object name and returns the same pointer, so a control can be made, named and stored in
// one expression. The template keeps the caller's exact type: named(new QComboBox(page),
// "cbModels") is still a QComboBox*.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QPushButton(caption, parent), name);
}

QLabel* label(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QLabel(caption, parent), name);
}

// Changes only the WindowText role on a copy of the palette and sets the copy back, so a label
// gets its own text colour and keeps the rest of its palette. The phase captions use it with the
// colour from PhaseTable.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

// Covers the whole int range, so the box itself clamps nothing, not even negative values. The
// fixed width of 56 keeps both size boxes small beside the "X" label.
QSpinBox* unlimitedSpinEdit(const char* name, QWidget* parent)
{
    auto* spin = named(new QSpinBox(parent), name);
    spin->setRange(INT_MIN, INT_MAX);
    spin->setValue(0);
    spin->setFixedWidth(56);
    return spin;
}

// Report panes get a white Window colour. setAutoFillBackground is needed because a plain widget
// does not paint its palette background without it.
ReportPane* pane(const char* name, QWidget* parent)
{
    auto* widget = named(new ReportPane(parent), name);
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, Qt::white);
    widget->setPalette(p);
    return widget;
}

} // namespace

// Builds the fixed parts: the head band, the phase band (hidden), the three pages, the status bar
// and the import dialog. buildRackWatch later reads sG, lbRackSummary and UnknownHolder, which are
// assigned here, so this must run first.
void TfMain::buildWindow()
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Orvek ПСИ"));
    setFont(tahomaFont(8));
    resize(1048, 554);

    // Zero margins and spacing, so the bands and the pages sit edge to edge.
    auto* central = named(new QWidget(this), "MainClient");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    headPanel = named(new CaptionPanel(QStringLiteral("ЗАО \"КБ ORVEK\""), central), "headPanel");
    headPanel->setFixedHeight(63);
    headPanel->setColor(Cream);
    headPanel->setCaptionColor(Navy);
    headPanel->setFont(tahomaFont(12, true));
    auto* headRow = new QHBoxLayout(headPanel);
    headRow->setContentsMargins(4, 4, 8, 4);
    // The stretch pushes the logo to the right end of the head band.
    headRow->addStretch(1);
    headRow->addWidget(named(new LogoWidget(headPanel), "Image1"));
    column->addWidget(headPanel);

    // Built with the same caption and height as headPanel but hidden at the start; lbTime inside
    // it holds the elapsed-time text.
    indPanel = named(new CaptionPanel(QStringLiteral("ЗАО \"КБ ORVEK\""), central), "indPanel");
    indPanel->setFixedHeight(63);
    indPanel->setColor(MediumGrey);
    indPanel->setCaptionColor(Cream);
    indPanel->setFont(tahomaFont(12, true));
    auto* indRow = new QHBoxLayout(indPanel);
    indRow->setContentsMargins(8, 4, 16, 4);
    indRow->addStretch(1);
    lbTime = label("lbTime", QStringLiteral("Время теста:"), indPanel);
    lbTime->setMinimumWidth(220);
    indRow->addWidget(lbTime);
    indPanel->hide();
    column->addWidget(indPanel);

    // Each page builder makes its page without a parent; addTab reparents the page into
    // PageControl1.
    PageControl1 = named(new QTabWidget(central), "PageControl1");
    TabSheet1 = buildTestingPage();
    TabSheet2 = buildJournalPage();
    TabSheet3 = buildReportsPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("Тестирование"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Журнал сообщений"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Отчеты по тестам"));
    // The window opens on the third tab, the reports page, not on testing.
    PageControl1->setCurrentWidget(TabSheet3);

    // Progress of the serial-number import, beside the page tabs so that it is
    // in sight on every page.
    lbTestName = label("lbTestName", QStringLiteral("Загружен тест"), PageControl1);
    lbTestName->setContentsMargins(8, 0, 8, 0);
    PageControl1->setCornerWidget(lbTestName, Qt::TopRightCorner);
    column->addWidget(PageControl1, 1);
    setCentralWidget(central);

    // Four panels, at least 200, 150, 150 and 150 pixels wide; PanelStatusBar gives whatever space
    // is left to the last panel.
    sb = named(new PanelStatusBar({200, 150, 150, 150}, this), "sb");
    setStatusBar(sb);

    // The import dialog is made once and kept in od2; ImportAction::setupDialog prepares it before
    // first use.
    od2 = named(new QFileDialog(this), "od2");
    ImportAction::setupDialog(od2);
}

// A three-column grid. Column 0 holds the stock form and buttons and spans both rows; cell (0,1)
// holds the rack and its summary; cell (0,2) holds the counters, phases and unknown devices;
// cbZero sits in row 1 across columns 1–2. Column 1 and row 0 stretch, so the rack takes the spare
// space.
QWidget* TfMain::buildTestingPage()
{
    auto* page = named(new QWidget(), "TabSheet1");
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(12);

    // Left: the stock being laid out.
    auto* left = new QVBoxLayout();
    auto* form = new QGridLayout();
    form->addWidget(label("Label1", QStringLiteral("Модель"), page), 0, 0);
    cbModels = named(new QComboBox(page), "cbModels");
    cbModels->setEditable(false);
    cbModels->setMinimumWidth(150);
    // A long model name is cut short in the box, not widening the panel, and
    // shown whole in the tooltip.
    cbModels->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbModels->setMinimumContentsLength(18);
    connect(cbModels, &QComboBox::currentTextChanged, cbModels, &QWidget::setToolTip);
    form->addWidget(cbModels, 0, 1, 1, 3);
    form->addWidget(label("Label2", QStringLiteral("Начальные номера "), page), 1, 0);
    // Starts with a seed value, so "Расставить" works without typing one.
    edSeed = named(new QLineEdit(QStringLiteral("11111"), page), "edSeed");
    form->addWidget(edSeed, 1, 1, 1, 3);
    form->addWidget(label("Label3", QStringLiteral("Размер теста"), page), 2, 0);
    edRows = unlimitedSpinEdit("edRows", page);
    edCols = unlimitedSpinEdit("edCols", page);
    form->addWidget(edRows, 2, 1);
    // The "X" sits in its own grid column 2, so edRows and edCols fall in columns 1 and 3, while
    // cbModels and edSeed span all three.
    auto* times = label("Label4", QStringLiteral("X"), page);
    times->setAlignment(Qt::AlignCenter);
    form->addWidget(times, 2, 2);
    form->addWidget(edCols, 2, 3);
    left->addLayout(form);

    auto* gridButtons = new QHBoxLayout();
    btPlaceAll = button("btPlaceAll", QStringLiteral("Расставить"), page);
    btClear = button("btClear", QStringLiteral("Очистить"), page);
    gridButtons->addWidget(btPlaceAll);
    gridButtons->addWidget(btClear);
    left->addLayout(gridButtons);
    left->addSpacing(8);
    btSaveTest = button("btSaveTest", QStringLiteral("Сохранить тест"), page);
    btLoadTest = button("btLoadTest", QStringLiteral("Загрузить тест"), page);
    BitBtn1 = button("BitBtn1", QStringLiteral("Загрузить серийные номера"), page);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    left->addWidget(btSaveTest);
    left->addWidget(btLoadTest);
    left->addWidget(BitBtn1);
    left->addSpacing(8);
    // Starts as the unsaved caption; StockActions replaces it with stockCaption after a save or a
    // load.
    Label11 = label("Label11", QStringLiteral("Тест не сохранен"), page);
    Label11->setFont(tahomaFont(10, true));
    Label11->setWordWrap(true);
    left->addWidget(Label11);
    left->addStretch(1);
    // The row span of 2 runs the left column beside both the rack row and the cbZero row.
    grid->addLayout(left, 0, 0, 2, 1);
    // The panel keeps the width its buttons need, whatever the models are called.
    grid->setColumnMinimumWidth(0, left->sizeHint().width());

    // Middle: the rack.
    sG = named(new RackGridView(page), "sG");
    auto* rack = new QVBoxLayout();
    rack->addWidget(sG, 1);
    // Empty until RackWatch emits summaryChanged; buildRackWatch wires that signal to this label.
    lbRackSummary = label("lbRackSummary", QString(), page);
    rack->addWidget(lbRackSummary);
    grid->addLayout(rack, 0, 1);
    cbZero = named(new QCheckBox(QStringLiteral("Показывать в журнале только сообщения с нулевым номером ( для T-730x)"), page), "cbZero");
    cbZero->setFont(tahomaFont(8, true));
    grid->addWidget(cbZero, 1, 1, 1, 2);

    // Right: counters and phases.
    auto* right = new QVBoxLayout();
    btClearCnts = button("btClearCnts", QStringLiteral("Сброс счетчиков"), page);
    right->addWidget(btClearCnts, 0, Qt::AlignLeft);
    right->addSpacing(12);
    right->addWidget(buildPhaseRows());
    right->addSpacing(12);
    // Gets a margin-free layout here but no content; buildRackWatch adds the UnknownDevicesPanel
    // through UnknownHolder->layout(), so that layout must already exist.
    UnknownHolder = named(new QWidget(page), "UnknownHolder");
    auto* unknownColumn = new QVBoxLayout(UnknownHolder);
    unknownColumn->setContentsMargins(0, 0, 0, 0);
    right->addWidget(UnknownHolder, 1);
    grid->addLayout(right, 0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    return page;
}

// Returns references to the member pointers themselves, so buildPhaseRows can store new buttons
// into the fields. As the fields are named, phase 2 pairs btLOStart with btHIStop and phase 3
// pairs btHIStart with btLOStop. Any phase other than 1–3, including 0 or 5, falls to phase 4's
// fields.
std::pair<QPushButton*&, QPushButton*&> TfMain::phaseButtons(int phase)
{
    switch (phase) {
    case 1:
        return {btNUStart, btNUStop};
    case 2:
        return {btLOStart, btHIStop};
    case 3:
        return {btHIStart, btLOStop};
    default:
        return {btNU2Start, btNU2Stop};
    }
}

QWidget* TfMain::buildPhaseRows()
{
    auto* box = named(new QWidget(), "PhasePanel");
    auto* rows = new QGridLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setVerticalSpacing(10);
    // r follows the order of PhaseTable, not the phase numbers, so the table decides the row order
    // on screen.
    int r = 0;
    for (const PhaseRow& row : PhaseTable) {
        auto* caption = label(row.labelName, QString::fromUtf8(row.caption), box);
        caption->setFont(tahomaFont(8, true));
        setTextColor(caption, QColor::fromRgb(row.rgb));
        // Bound as references, so the assignments below fill the window's fields; for example, a
        // row with phase 2 sets btLOStart and btHIStop.
        QPushButton*& start = phaseButtons(row.phase).first;
        QPushButton*& stop = phaseButtons(row.phase).second;
        start = button(row.startName, QStringLiteral("Начало"), box);
        stop = button(row.stopName, QStringLiteral("Конец"), box);
        start->setFont(tahomaFont(8, true));
        stop->setFont(tahomaFont(8, true));
        rows->addWidget(caption, r, 0);
        rows->addWidget(start, r, 1);
        rows->addWidget(stop, r, 2);
        ++r;
    }
    return box;
}

// Log is read-only and unwrapped, with both scroll bars always shown, so long journal lines scroll
// sideways instead of wrapping.
QWidget* TfMain::buildJournalPage()
{
    auto* page = named(new QWidget(), "TabSheet2");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    Log = named(new QTextEdit(page), "Log");
    Log->setFont(tahomaFont(8));
    Log->setReadOnly(true);
    Log->setLineWrapMode(QTextEdit::NoWrap);
    Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(Log);
    return page;
}

// A tool band (testPanel) over PageControl2. PageControl2 has four tabs: three ReportPanes plus
// the statistics by model.
QWidget* TfMain::buildReportsPage()
{
    auto* page = named(new QWidget(), "TabSheet3");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    testPanel = named(new CaptionPanel(QString(), page), "testPanel");
    testPanel->setFixedHeight(41);
    testPanel->setFont(tahomaFont(8, true));
    auto* tools = new QHBoxLayout(testPanel);
    tools->setContentsMargins(6, 4, 6, 4);
    tools->setSpacing(4);
    btLoadReportTest = button("btLoadReportTest", QStringLiteral("Загрузить тест"), testPanel);
    btReport = button("btReport", QStringLiteral("Вывести отчет"), testPanel);
    // Starts disabled; StockActions enables it once a stock is chosen by either load button.
    btReport->setEnabled(false);
    edZN = named(new QLineEdit(testPanel), "edZN");
    edZN->setFixedWidth(96);
    BitBtn2 = button("BitBtn2", QStringLiteral("Найти по заводскому №"), testPanel);
    edID = named(new QLineEdit(testPanel), "edID");
    edID->setFixedWidth(112);
    BitBtn3 = button("BitBtn3", QStringLiteral("Найти по  id"), testPanel);
    Button1 = button("Button1", QStringLiteral("Отчеты"), testPanel);
    btExit = button("btExit", QStringLiteral("Выход"), testPanel);
    tools->addWidget(btLoadReportTest);
    tools->addWidget(btReport);
    tools->addSpacing(8);
    tools->addWidget(edZN);
    tools->addWidget(BitBtn2);
    tools->addSpacing(8);
    tools->addWidget(edID);
    tools->addWidget(BitBtn3);
    // The panel's caption (the stock chosen for the reports) shows in this gap.
    tools->addStretch(1);
    // Button1 and btExit sit after the stretch at the right end; the Maximum policy holds them at
    // their size hint, and each is at least 64 wide.
    for (QPushButton* right : {Button1, btExit}) {
        right->setMinimumWidth(64);
        right->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        tools->addWidget(right);
    }
    column->addWidget(testPanel);

    PageControl2 = named(new QTabWidget(page), "PageControl2");
    auto* general = named(new QWidget(), "TabSheet4");
    auto* detail = named(new QWidget(), "TabSheet5");
    auto* traffic = named(new QWidget(), "TabSheet6");
    auto* stats = named(new QWidget(), "TabSheet7");
    // Each pane is made inside its tab holder and then fills it through the margin-free layout of
    // the loop below.
    W = pane("W", general);
    WD = pane("WD", detail);
    WT = pane("WT", traffic);
    for (auto [holder, content] : {std::pair{general, W}, std::pair{detail, WD}, std::pair{traffic, WT}}) {
        auto* fill = new QVBoxLayout(holder);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(content);
    }

    auto* statsColumn = new QVBoxLayout(stats);
    statsColumn->setContentsMargins(0, 0, 0, 0);
    // ModelStatsPage takes the data module. Its SpeedButton1 and DBGrid1 are copied into the
    // window's fields, so they are reached like the other controls.
    ModelStats = named(new ModelStatsPage(m_dm, stats), "ModelStats");
    SpeedButton1 = ModelStats->SpeedButton1;
    DBGrid1 = ModelStats->DBGrid1;
    statsColumn->addWidget(ModelStats);

    PageControl2->addTab(general, QStringLiteral("Общая информация"));
    PageControl2->addTab(detail, QStringLiteral("Детально"));
    PageControl2->addTab(traffic, QStringLiteral("Превышение трафика"));
    PageControl2->addTab(stats, QStringLiteral("Статистика по моделям"));
    PageControl2->setCurrentIndex(0);
    column->addWidget(PageControl2, 1);
    return page;
}
