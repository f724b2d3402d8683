#include "reports/ui/modelstats.h"

#include "base/operatormessage.h"
#include "storage/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/dataset.h"
#include "storage/ui/datasource.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

TModelStats::TModelStats(TDM& dm, QWidget* parent)
    : QWidget(parent)
    , Panel1(new QFrame(this))
    , SpeedButton1(new QToolButton(Panel1))
    , DBGrid1(new QTableView)
    , chartView(new QChartView)
    , m_dm(dm)
    , m_chart(new QChart)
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

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    (new TDataSource(m_dm.qModelsStat, QStringLiteral("dsModelStat"), this))->attachView(DBGrid1);

    m_chart->setTitle(tr("Прошли и не прошли тесты по моделям"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setChart(m_chart);   // the view owns the chart
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumWidth(260);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(DBGrid1);
    splitter->addWidget(chartView);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
    layout->addWidget(splitter, 1);

    connect(SpeedButton1, &QToolButton::clicked, this, &TModelStats::SpeedButton1Click);
}

TModelStats::~TModelStats() = default;

void TModelStats::SpeedButton1Click()
{
    TDataSet* q = m_dm.qModelsStat;
    try {
        q->close();
        q->open();
    } catch (const DatabaseError& e) {
        q->close();
        refreshChart();
        OperatorMessage::tell(e.text(), OperatorMessage::Kind::Error);
        return;
    }
    refreshChart();
}

void TModelStats::refreshChart()
{
    m_chart->removeAllSeries();
    const auto axes = m_chart->axes();
    for (QAbstractAxis* axis : axes) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    const TDataSet* q = m_dm.qModelsStat;
    if (!q->isActive() || q->isEmpty())
        return;

    const int modelColumn = q->fieldIndex(QStringLiteral("model"));
    const int goodColumn = q->fieldIndex(QStringLiteral("Good"));
    const int badColumn = q->fieldIndex(QStringLiteral("Bad"));
    auto* good = new QBarSet(tr("Прошли тесты"));
    auto* bad = new QBarSet(tr("Не прошли тесты"));
    good->setColor(QColor(0x2e, 0x8b, 0x57));
    bad->setColor(QColor(0xc0, 0x39, 0x2b));
    QStringList models;
    double top = 0;
    for (int row = 0; row < q->recordCount(); ++row) {
        models << (modelColumn >= 0 ? q->value(row, modelColumn).toString() : QString());
        const double g = goodColumn >= 0 ? q->value(row, goodColumn).toDouble() : 0;
        const double b = badColumn >= 0 ? q->value(row, badColumn).toDouble() : 0;
        *good << g;
        *bad << b;
        top = std::max({top, g, b});
    }
    auto* series = new QBarSeries;
    series->append(good);
    series->append(bad);
    m_chart->addSeries(series);

    auto* categories = new QBarCategoryAxis;
    categories->append(models);
    m_chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    counts->setRange(0, std::max(1.0, top));
    counts->applyNiceNumbers();
    m_chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
}
