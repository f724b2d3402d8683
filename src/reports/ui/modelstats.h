#pragma once

#include <QWidget>
#include <functional>

class QChart;
class QChartView;
class QFrame;
class QTableView;
class QToolButton;
class TDM;

// The page "Статистика по моделям": per model the devices tested, passed and
// failed over all stored tests, as the grid DBGrid1 on qModelsStat and a bar
// chart of passed and failed devices beside it. Both stay empty until the
// refresh button SpeedButton1 is pressed; each press queries again.
class TModelStats final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TModelStats)

public:
    explicit TModelStats(TDM& dm, QWidget* parent = nullptr);
    ~TModelStats() override;

    void SpeedButton1Click();

    // Shows a database error; a message box unless replaced (tests).

    QFrame* Panel1;
    QToolButton* SpeedButton1;
    QTableView* DBGrid1;
    QChartView* chartView;

private:
    void refreshChart();

    TDM& m_dm;
    QChart* m_chart;
};
