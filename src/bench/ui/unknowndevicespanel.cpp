#include "bench/ui/unknowndevicespanel.h"

#include "base/operatormessage.h"

#include "bench/rackwatch.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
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
    lvUnknown->setMinimumHeight(90);
    // At least as wide as its columns need, so a long identifier never pushes
    // "Последнее" out of sight. Worked out at most a few times a second: a relay
    // that brings a new identifier with every record must not have the view
    // measure thousands of rows per record.
    m_fitTimer.setSingleShot(true);
    m_fitTimer.setInterval(300);
    connect(&m_fitTimer, &QTimer::timeout, this, &UnknownDevicesPanel::fitColumns);
    const QAbstractItemModel* list = watch->unknown();
    const auto fitSoon = [this] {
        if (!m_fitTimer.isActive())
            m_fitTimer.start();
    };
    connect(list, &QAbstractItemModel::rowsInserted, &m_fitTimer, fitSoon);
    connect(list, &QAbstractItemModel::rowsRemoved, &m_fitTimer, fitSoon);
    connect(list, &QAbstractItemModel::dataChanged, &m_fitTimer, fitSoon);
    connect(list, &QAbstractItemModel::modelReset, &m_fitTimer, fitSoon);
    // The columns always fit (fitColumns), so there is nothing to scroll sideways.
    lvUnknown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fitColumns();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(lbUnknown);
    column->addWidget(lvUnknown, 1);
    column->addWidget(btPlaceUnknown, 0, Qt::AlignLeft);
    connect(btPlaceUnknown, &QPushButton::clicked, this, &UnknownDevicesPanel::btPlaceUnknownClick);
}

void UnknownDevicesPanel::fitColumns()
{
    lvUnknown->resizeColumnsToContents();
    const QHeaderView* header = lvUnknown->horizontalHeader();
    const QAbstractItemView* view = lvUnknown;   // the table hides its public hint
    int width = 2 * lvUnknown->frameWidth() + lvUnknown->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < header->count(); ++column)
        width += std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column));
    lvUnknown->setMinimumWidth(width);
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
