#pragma once

#include "storage/reportrows.h"

#include <QList>
#include <QWidget>
#include <functional>

class QChart;
class QChartView;
class QCheckBox;
class QDate;
class QDateEdit;
class QFrame;
class QHBoxLayout;
class QTableView;
class QToolButton;
class TDM;
class ModelYieldTable;
class RowTableModel;

// The page "Статистика по моделям": per model the devices tested, passed and
// failed over all stored tests, as the grid DBGrid1 on qModelsStat and a bar
// chart of passed and failed devices beside it. Both stay empty until the
// refresh button SpeedButton1 is pressed; each press queries again.
// Below the grid the first-pass yield by model over a period of stock dates
// (all time unless cbPeriod is checked): the grid YieldGrid under its own bar
// YieldPanel, which holds the period, and a line on the chart.
class ModelStatsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelStatsPage)

public:
    explicit ModelStatsPage(TDM& dm, QWidget* parent = nullptr);
    ~ModelStatsPage() override;

    void SpeedButton1Click();

    QFrame* Panel1;
    QToolButton* SpeedButton1;
    QTableView* DBGrid1;
    QChartView* chartView;
    QWidget* YieldPanel;
    QCheckBox* cbPeriod;
    QDateEdit* edFrom;
    QDateEdit* edTo;
    QTableView* YieldGrid;

    // The period chosen; null dates for all time.
    QDate periodFrom() const;
    QDate periodTo() const;

private:
    void buildToolBar();
    QHBoxLayout* buildPeriodBar();
    void buildChart();
    void refreshChart();
    void refreshYield();

    TDM& m_dm;
    QChart* m_chart;
    ModelYieldTable* m_yield;
    QList<ModelStatRow> m_statRows;   // of the last refresh
    RowTableModel* m_stats;
};
