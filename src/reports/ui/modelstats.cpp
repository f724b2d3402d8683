/*
 * Builds the model statistics page. It has a grid of all-time totals per model, a grid of
 * first-pass yield per model that an optional date period filters, and a bar chart of passed and
 * failed tests with the yield drawn as a line on its own percent axis. Nothing loads until the
 * refresh button is pressed. SpeedButton1Click reads the totals into m_statRows, then refreshYield
 * fills the yield table, and refreshChart draws from both, so the yield must load before the
 * chart.
 */
#include "reports/ui/modelstats.h"

#include "base/operatormessage.h"
#include "reports/modelyieldtable.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/reportqueries.h"
#include "storage/modelyield.h"
#include "storage/ui/rowtablemodel.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QLabel>
#include <QLineSeries>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <tuple>

namespace {

// "нет данных" over a grid that has its header but no row: an empty period or
// an empty report reads as such, not as a grid still to be filled.
void markWhenEmpty(QTableView* grid)
{
    // The label is a child of the viewport, so it is drawn over the cells and deleted with the
    // grid. The resize watcher below is in turn a child of the label.
    auto* mark = new QLabel(QStringLiteral("нет данных"), grid->viewport());
    mark->setObjectName(grid->objectName() + QStringLiteral("Empty"));
    mark->setAlignment(Qt::AlignCenter);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = mark->palette();
    // The disabled text color makes the mark read as a hint rather than as data.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    mark->setPalette(palette);
    mark->hide();
    auto update = [grid, mark] {
        const QAbstractItemModel* model = grid->model();
        // The mark shows only when a model has columns and no rows; with no model, or a model
        // without columns, it is hidden.
        const bool empty = model && model->columnCount() > 0 && model->rowCount() == 0;
        // The label covers the upper half of the viewport; for example, a 300-pixel viewport gives
        // a 150-pixel label at the top.
        mark->setGeometry(grid->viewport()->rect().adjusted(0, 0, 0, -grid->viewport()->height() / 2));
        mark->setVisible(empty);
    };
    // Only the model present now is connected, so setModel must come before this call; a model set
    // later is not watched.
    QAbstractItemModel* model = grid->model();
    QObject::connect(model, &QAbstractItemModel::modelReset, mark, update);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, mark, update);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                        &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
        QObject::connect(model, signal, mark, update);
    // The viewport's size changes with the page.
    struct ResizeWatch final : QObject
    {
        std::function<void()> changed;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                changed();
            // Returns false so the viewport still handles its own resize.
            return false;
        }
    };
    auto* watch = new ResizeWatch;
    // installEventFilter takes no ownership, so the label is made the parent and the watcher is
    // deleted with it.
    watch->setParent(mark);
    watch->changed = update;
    grid->viewport()->installEventFilter(watch);
    // Sets the first state, since the model may already have rows or none.
    update();
}

// A read-only grid of whole rows; Tab and Backtab go on to the next control
// instead of walking its cells.
void setUpGrid(QTableView* grid, const char* name)
{
    grid->setObjectName(QString::fromLatin1(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setTabKeyNavigation(false);
    grid->verticalHeader()->hide();
    // Columns size to their contents, so headers and values show in full.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// A grid under its caption, filling the column.
QWidget* captioned(QLabel* caption, QLayoutItem* bar, QTableView* grid, QWidget* column)
{
    // The layout is set on column, which takes over caption, bar and grid; the grid gets all spare
    // height.
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (caption)
        layout->addWidget(caption);
    if (bar)
        layout->addItem(bar);
    layout->addWidget(grid, 1);
    return column;
}

} // namespace

// cbPeriod, edFrom and edTo are created as children of YieldPanel, so YieldPanel must already be
// constructed when their initializers run.
ModelStatsPage::ModelStatsPage(TDM& dm, QWidget* parent)
    : QWidget(parent)
    , Panel1(new QFrame(this))
    , SpeedButton1(new QToolButton(Panel1))
    , DBGrid1(new QTableView)
    , chartView(new QChartView)
    , YieldPanel(new QWidget)
    , cbPeriod(new QCheckBox(tr("За период"), YieldPanel))
    , edFrom(new QDateEdit(YieldPanel))
    , edTo(new QDateEdit(YieldPanel))
    , YieldGrid(new QTableView)
    , m_dm(dm)
    , m_chart(new QChart)
    , m_yield(new ModelYieldTable(this))
    , m_stats(new RowTableModel({tr("Модель"), tr("Всего"), tr("Прошли тесты"), tr("Не прошли тесты")}, this))
{
    buildToolBar();
    setUpGrid(DBGrid1, "DBGrid1");
    DBGrid1->setModel(m_stats);
    // Called after setModel because markWhenEmpty connects to the model the grid has at that
    // moment.
    markWhenEmpty(DBGrid1);
    setUpGrid(YieldGrid, "YieldGrid");
    YieldGrid->setModel(m_yield);
    markWhenEmpty(YieldGrid);
    buildChart();

    auto* allTimeCaption = new QLabel(tr("Все тесты по моделям, за все время"));
    allTimeCaption->setObjectName(QStringLiteral("lbAllTime"));
    allTimeCaption->setContentsMargins(2, 4, 2, 4);
    auto* grids = new QSplitter(Qt::Vertical);
    grids->addWidget(captioned(allTimeCaption, nullptr, DBGrid1, new QWidget));
    // YieldPanel is the yield column itself, so the period controls created with it as parent end
    // up in its layout.
    grids->addWidget(captioned(nullptr, buildPeriodBar(), YieldGrid, YieldPanel));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(grids);
    splitter->addWidget(chartView);
    // The grids get the room their headers need; the chart takes the rest.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
    layout->addWidget(splitter, 1);

    // Only this button loads data. Toggling the period or changing the dates does not reload the
    // grids.
    connect(SpeedButton1, &QToolButton::clicked, this, &ModelStatsPage::SpeedButton1Click);
}

void ModelStatsPage::buildToolBar()
{
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setToolTip(tr("Обновить"));
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(SpeedButton1);
    panelLayout->addStretch();
}

// The period filters the first-pass yield only, so it sits on the yield
// grid's own bar; the grid above it counts every test ever stored.
QHBoxLayout* ModelStatsPage::buildPeriodBar()
{
    YieldPanel->setObjectName(QStringLiteral("YieldPanel"));
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    cbPeriod->setToolTip(tr("Выборки с датой в периоде; без отметки — за все время"));
    // The period starts as the current month, from its first day to today, fixed when the page is
    // built.
    const QDate today = QDate::currentDate();
    // Both date edits get the same setup and stay disabled until cbPeriod is checked, following
    // its toggled signal.
    for (auto [edit, name, date] : {std::tuple{edFrom, "edFrom", QDate(today.year(), today.month(), 1)},
                                    std::tuple{edTo, "edTo", today}}) {
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setMinimumWidth(edit->sizeHint().width());
        edit->setCalendarPopup(true);
        edit->setDate(date);
        edit->setEnabled(false);
        connect(cbPeriod, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    }
    // The bar is returned without a parent; captioned adds it to the yield column's layout.
    auto* yieldBar = new QHBoxLayout;
    yieldBar->setContentsMargins(2, 4, 2, 2);
    auto* yieldCaption = new QLabel(tr("Выход с первого раза по моделям"), YieldPanel);
    yieldCaption->setObjectName(QStringLiteral("lbYield"));
    yieldBar->addWidget(yieldCaption);
    yieldBar->addSpacing(12);
    yieldBar->addWidget(cbPeriod);
    yieldBar->addWidget(edFrom);
    yieldBar->addWidget(new QLabel(QStringLiteral("–"), YieldPanel));
    yieldBar->addWidget(edTo);
    yieldBar->addStretch();
    return yieldBar;
}

void ModelStatsPage::buildChart()
{
    m_chart->setTitle(tr("Прошли и не прошли тесты по моделям"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setChart(m_chart);   // the view owns the chart
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumWidth(260);
}

ModelStatsPage::~ModelStatsPage() = default;

void ModelStatsPage::SpeedButton1Click()
{
    try {
        m_statRows = ReportQueries(m_dm).modelStats();
    } catch (const DatabaseError& e) {
        // On a database error all three views are emptied together, so the chart never shows
        // totals from an earlier load beside an empty grid.
        m_statRows.clear();
        m_stats->clear();
        m_yield->clear();
        refreshChart();
        OperatorMessage::tell(e.text(), OperatorMessage::Kind::Error);
        return;
    }
    // Each row becomes model, all, good and bad, in the order of the grid's four column titles.
    m_stats->setRows(m_statRows, [](const ModelStatRow& row) {
        return QVariantList{row.model, row.all, row.good, row.bad};
    });
    // The yield loads before the chart because refreshChart reads m_yield for its line.
    refreshYield();
    refreshChart();
}

QDate ModelStatsPage::periodFrom() const
{
    // With the period unchecked, both bounds are invalid QDates; the dates in the edits are kept
    // but not used.
    return cbPeriod->isChecked() ? edFrom->date() : QDate();
}

QDate ModelStatsPage::periodTo() const
{
    return cbPeriod->isChecked() ? edTo->date() : QDate();
}

void ModelStatsPage::refreshYield()
{
    try {
        m_yield->load(ModelYield::rows(m_dm.DB, periodFrom(), periodTo()));
    } catch (const DatabaseError& e) {
        // Only the yield table is emptied here; the totals stay, and the caller still redraws the
        // chart.
        m_yield->clear();
        OperatorMessage::tell(e.text(), OperatorMessage::Kind::Error);
    }
}

void ModelStatsPage::refreshChart()
{
    // removeAllSeries deletes the series, while removeAxis hands each axis back to the caller, so
    // the axes are deleted here.
    m_chart->removeAllSeries();
    // The list is copied first because removeAxis changes the chart's own list.
    const auto axes = m_chart->axes();
    for (QAbstractAxis* axis : axes) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    // With no totals the chart stays empty, with no series and no axes.
    if (m_statRows.isEmpty())
        return;

    auto* good = new QBarSet(tr("Прошли тесты"));
    auto* bad = new QBarSet(tr("Не прошли тесты"));
    good->setColor(QColor(0x2e, 0x8b, 0x57));
    bad->setColor(QColor(0xc0, 0x39, 0x2b));
    QStringList models;
    double top = 0;
    for (const ModelStatRow& row : std::as_const(m_statRows)) {
        models << row.model;
        const double g = row.good;
        const double b = row.bad;
        *good << g;
        *bad << b;
        top = std::max({top, g, b});
    }
    auto* series = new QBarSeries;
    series->append(good);
    series->append(bad);
    // The series is added to the chart before any axis is attached, because a series can attach
    // only to an axis of its own chart.
    m_chart->addSeries(series);

    auto* categories = new QBarCategoryAxis;
    categories->append(models);
    m_chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    // The range reaches at least 1, so all-zero counts still give a usable axis; applyNiceNumbers
    // then rounds the ends to readable steps.
    counts->setRange(0, std::max(1.0, top));
    counts->applyNiceNumbers();
    m_chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);

    // The first-pass yield of each model, on a percent scale of its own.
    auto* yield = new QLineSeries;
    yield->setName(tr("Выход с первого раза, %"));
    yield->setPointsVisible(true);
    // x is the category index, so point i sits over model i; a model without a yield value gets no
    // point.
    for (int i = 0; i < models.size(); ++i) {
        const QVariant share = m_yield->yieldOf(models[i]);
        if (!share.isNull())
            yield->append(i, share.toDouble());
    }
    // A line with no points is deleted rather than added, so no percent axis appears without a
    // line to go with it.
    if (yield->count() == 0) {
        delete yield;
        return;
    }
    m_chart->addSeries(yield);
    yield->attachAxis(categories);
    auto* percent = new QValueAxis;
    percent->setRange(0, 100);
    percent->setLabelFormat(QStringLiteral("%d%%"));
    m_chart->addAxis(percent, Qt::AlignRight);
    yield->attachAxis(percent);
}
