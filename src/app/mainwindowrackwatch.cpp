// The rack watch of the testing page: silent marks in the grid, the summary
// line under it and the list of identifiers that match no cell.
#include "app/mainwindow.h"

#include "base/settings.h"
#include "bench/messageintake.h"
#include "bench/ui/rackgridview.h"
#include "bench/phasetable.h"
#include "bench/rackwatch.h"
#include "bench/ui/testphases.h"
#include "bench/ui/unknowndevicespanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

void TfMain::buildRackWatch()
{
    m_rackWatch = new RackWatch(m_grid, Regional, this);
    sG->setModel(m_rackWatch->activity());
    connect(m_intake, &MessageIntake::deviceNotInGrid, m_rackWatch, &RackWatch::deviceNotInGrid);
    connect(m_phases, &TestPhases::phaseStarted, m_rackWatch, &RackWatch::phaseStarted);
    connect(m_phases, &TestPhases::phaseStopped, m_rackWatch, &RackWatch::phaseStopped);
    connect(m_rackWatch, &RackWatch::summaryChanged, lbRackSummary, &QLabel::setText);

    UnknownPanel = new UnknownDevicesPanel(m_rackWatch, sG, UnknownHolder);
    UnknownHolder->layout()->addWidget(UnknownPanel);
    m_rackWatch->tick();
    setTestingTabOrder();
}

// Tab walks the testing page from the stock on the left through the rack to
// the counters, the phases and the unknown devices on the right.
void TfMain::setTestingTabOrder()
{
    QList<QWidget*> order{cbModels, edSeed, edRows, edCols, btPlaceAll, btClear, btSaveTest, btLoadTest, BitBtn1,
                          sG, cbZero, btClearCnts};
    for (const PhaseRow& row : PhaseTable) {
        const auto [start, stop] = phaseButtons(row.phase);
        order << start << stop;
    }
    order << UnknownPanel->lvUnknown << UnknownPanel->btPlaceUnknown;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}
