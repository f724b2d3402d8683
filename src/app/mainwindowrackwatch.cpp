// The rack watch of the testing page: silent marks in the grid, the summary
// line under it and the list of identifiers that match no cell.
#include "app/mainwindow.h"

#include "base/settings.h"
#include "bench/workstationengine.h"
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
    m_rackWatch = m_engine->rackWatch();
    sG->setModel(m_rackWatch->activity());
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
