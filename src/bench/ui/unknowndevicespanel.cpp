#include "bench/ui/unknowndevicespanel.h"

#include "base/operatormessage.h"

#include "bench/rackwatch.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

UnknownDevicesPanel::UnknownDevicesPanel(RackWatch* watch, QTableView* grid, QWidget* parent)
    : QWidget(parent)
    , lbUnknown(new QLabel(QStringLiteral("Неизвестные устройства"), this))
    , lvUnknown(new QTableView(this))
    , btPlaceUnknown(new QPushButton(QStringLiteral("Поставить в выбранную ячейку"), this))
    , m_watch(watch)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("UnknownPanel"));
    lbUnknown->setObjectName(QStringLiteral("lbUnknown"));
    lvUnknown->setObjectName(QStringLiteral("lvUnknown"));
    btPlaceUnknown->setObjectName(QStringLiteral("btPlaceUnknown"));

    lvUnknown->setModel(watch->unknown());
    lvUnknown->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvUnknown->setSelectionMode(QAbstractItemView::SingleSelection);
    lvUnknown->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvUnknown->verticalHeader()->hide();
    lvUnknown->setTabKeyNavigation(false);
    lvUnknown->horizontalHeader()->setStretchLastSection(true);
    lvUnknown->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvUnknown->setMinimumHeight(90);
    // As wide as its columns, so a long identifier never pushes "Последнее" out of sight.
    lvUnknown->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    lvUnknown->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(lbUnknown);
    column->addWidget(lvUnknown, 1);
    column->addWidget(btPlaceUnknown, 0, Qt::AlignLeft);
    connect(btPlaceUnknown, &QPushButton::clicked, this, &UnknownDevicesPanel::btPlaceUnknownClick);
}

void UnknownDevicesPanel::btPlaceUnknownClick()
{
    const QModelIndex chosen = lvUnknown->currentIndex();
    const QModelIndex cell = m_grid->currentIndex();
    const QString error = m_watch->placeUnknown(chosen.isValid() ? chosen.row() : -1,
                                                cell.isValid() ? cell.row() : -1, cell.isValid() ? cell.column() : -1);
    if (!error.isEmpty())
        OperatorMessage::tell(error);
}
