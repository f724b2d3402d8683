/*
 * A dialog that lists the stock tests and, for the selected one, its devices and phases, and lets
 * the operator load or delete a test. The stock grid's current row drives showDetails, which reads
 * the two detail lists from TDM; readStocks refills the stock list and selects its first row, and
 * that selection reads the first row's details in turn. Action1 stores the chosen id in TestNo and
 * accepts, and Action2 deletes after confirmation and rereads the list. FormClose detaches the
 * models once, whether it is called from done or from the destructor.
 */
#include "storage/ui/tftests.h"

#include "base/operatormessage.h"

#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/ui/rowtablemodel.h"
#include "storage/ui/regionalitemdelegate.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

namespace {

QTableView* makeGrid(const QString& name, QWidget* parent, const RegionalSettings& regional)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    // The delegate is parented to the view, so it lives as long as the view.
    view->setItemDelegate(new RegionalItemDelegate(regional, view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->verticalHeader()->setVisible(false);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

bool holdsDateTimes(const QAbstractItemModel& model, int column)
{
    // Scans the rows until the first date-time; a column holding only NULL cells counts as having
    // no dates.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, column).data().metaType().id() == QMetaType::QDateTime)
            return true;
    }
    return false;
}

// A date-time cell; NULL when the database holds none.
QVariant dateCell(const QDateTime& dateTime)
{
    // An invalid date-time becomes a null variant, so the grid shows an empty cell for it.
    return dateTime.isValid() ? QVariant(dateTime) : QVariant();
}

} // namespace

TfTests::TfTests(TDM& dm, QWidget* parent, const RegionalSettings& regional)
    : QDialog(parent)
    , m_dm(dm)
    , m_stocks(new RowTableModel({QStringLiteral("ИД"), QStringLiteral("Модель"), QStringLiteral("Начало"),
                                  QStringLiteral("Столбцов"), QStringLiteral("Строк")},
                                 this))
    , m_devices(new RowTableModel({QStringLiteral("Идентификатор"), QStringLiteral("Строка"), QStringLiteral("Столбец")},
                                  this))
    , m_phases(new RowTableModel({QStringLiteral("ТИП"), QStringLiteral("НАЧАЛО"), QStringLiteral("КОНЕЦ")}, this))
{
    setObjectName(QStringLiteral("fTests"));
    setWindowTitle(QStringLiteral("Тесты ПСИ"));
    setModal(true);
    resize(657, 426);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(26);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->setIconSize(QSize(16, 16));
    Action1 = ToolBar1->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Загрузить тест"));
    Action2 = ToolBar1->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удалить тест"));
    Action3 = ToolBar1->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Выход"));
    Action1->setObjectName(QStringLiteral("Action1"));
    Action2->setObjectName(QStringLiteral("Action2"));
    Action3->setObjectName(QStringLiteral("Action3"));
    connect(Action1, &QAction::triggered, this, &TfTests::Action1Execute);
    connect(Action2, &QAction::triggered, this, &TfTests::Action2Execute);
    connect(Action3, &QAction::triggered, this, &TfTests::Action3Execute);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    DG = makeGrid(QStringLiteral("DG"), Splitter1, regional);
    auto* lower = new QWidget(Splitter1);
    auto* lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    CRDBGrid2 = makeGrid(QStringLiteral("CRDBGrid2"), lower, regional);
    CRDBGrid2->setFixedWidth(320);
    CRDBGrid3 = makeGrid(QStringLiteral("CRDBGrid3"), lower, regional);
    lowerLayout->addWidget(CRDBGrid2);
    lowerLayout->addWidget(CRDBGrid3, 1);
    Splitter1->addWidget(DG);
    Splitter1->addWidget(lower);
    // The lower pane gets the rest of the dialog height: 426 minus 26 for the toolbar, 190 for the
    // stock grid and 3 for the handle, which leaves 207.
    Splitter1->setSizes({190, 426 - 26 - 190 - 3});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Splitter1, 1);

    FormCreate();
}

TfTests::~TfTests()
{
    FormClose();
}

QString TfTests::confirmText()
{
    return QStringLiteral("Вы действительно хотите удалить тест?");
}

void TfTests::FormCreate()
{
    DG->setModel(m_stocks);
    CRDBGrid2->setModel(m_devices);
    CRDBGrid3->setModel(m_phases);
    // The selection model exists only after setModel, so this connection has to follow the model
    // assignments.
    connect(DG->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showDetails(current.row()); });
    // Without a connection the grids stay empty but still get their column widths.
    if (!m_dm.connected()) {
        layOut();
        return;
    }
    try {
        readStocks();
    } catch (const DatabaseError& e) {
        // A failed read is reported to the operator, and the dialog stays open with an empty list.
        OperatorMessage::tell(e.text());
    }
}

void TfTests::layOut()
{
    const QList<QPair<QTableView*, QList<int>>> widths = {
        {DG, {94, 304, 112, 64, 64}}, {CRDBGrid2, {128, 60, 60}}, {CRDBGrid3, {72, 142, 130}}};
    for (const auto& [view, columns] : widths) {
        QHeaderView* header = view->horizontalHeader();
        for (int c = 0; c < columns.size(); ++c) {
            // A date-time is shown whole, time included, whatever the font.
            const bool dates = holdsDateTimes(*view->model(), c);
            // Only a column that holds a date-time at this moment can grow past its set width, up
            // to its content's size hint; the cast reaches sizeHintForColumn through
            // QAbstractItemView, where that method is public.
            header->resizeSection(c, dates ? std::max(columns[c], static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c)) : columns[c]);
        }
        header->setStretchLastSection(false);
    }
}

// The stock list read again, the newest stock current. Throws DatabaseError.
void TfTests::readStocks()
{
    m_stockRows = m_dm.stockList();
    m_stocks->setRows(m_stockRows, [](const StockListRow& row) {
        return QVariantList{row.id, row.modelName, dateCell(row.dt), row.cols, row.rows};
    });
    // An empty list makes no row current, so the detail grids are cleared directly.
    if (m_stockRows.isEmpty())
        showDetails(-1);
    else
        DG->setCurrentIndex(m_stocks->index(0, 0));   // reads its details
    layOut();
}

// The devices and phases of the stock in that row of the list; none for -1.
void TfTests::showDetails(int row)
{
    // Cleared first, so that a failed read or an out-of-range row leaves both detail lists empty.
    m_devices->clear();
    m_phases->clear();
    if (row < 0 || row >= m_stockRows.size())
        return;
    // The id is narrowed to 32 bits for the data module's detail queries.
    const int stock = static_cast<int32_t>(m_stockRows[row].id);
    try {
        m_devices->setRows(m_dm.stockDevices(stock), [](const StockDeviceRow& device) {
            return QVariantList{device.idDev, device.row, device.col};
        });
        m_phases->setRows(m_dm.stockPhases(stock), [](const StockPhaseRow& phase) {
            return QVariantList{phase.typeName, dateCell(phase.start), dateCell(phase.end)};
        });
    } catch (const DatabaseError&) {
        // The detail lists stay empty; the stock list itself is still usable.
    }
    layOut();
}

int TfTests::currentStock() const
{
    const int row = DG->model() ? DG->currentIndex().row() : -1;
    // A result of 0 stands for no stock, and both actions ignore it.
    return row >= 0 && row < m_stockRows.size() ? static_cast<int32_t>(m_stockRows[row].id) : 0;
}

void TfTests::FormClose()
{
    // FormClose runs from done and again from the destructor, and the flag makes the second call
    // do nothing.
    if (m_closed)
        return;
    m_closed = true;
    DG->setModel(nullptr);
    CRDBGrid2->setModel(nullptr);
    CRDBGrid3->setModel(nullptr);
}

void TfTests::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfTests::Action1Execute()
{
    const int stock = currentStock();
    if (stock == 0)
        return;
    // TestNo holds the chosen id once accept has closed the dialog.
    TestNo = stock;
    accept();
}

void TfTests::Action2Execute()
{
    const int id = currentStock();
    if (id == 0)
        return;
    // m_confirm replaces the message box when it is set; the box defaults to No.
    const bool yes = m_confirm ? m_confirm(this)
                               : QMessageBox::question(this, QStringLiteral("Внимание!"), confirmText(),
                                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                                     == QMessageBox::Yes;
    if (!yes)
        return;
    QString failure;
    try {
        m_dm.DeleteTest(id);
    } catch (const DatabaseError& e) {
        failure = QStringLiteral("Ошибка БД: ") + e.text();
    }
    // The list is read again even after a failed delete; a read error is reported only when the
    // delete itself succeeded.
    try {
        readStocks();
    } catch (const DatabaseError& e) {
        if (failure.isEmpty())
            failure = e.text();
    }
    if (!failure.isEmpty())
        OperatorMessage::tell(QStringLiteral("Тест не удален: ") + failure);
}

void TfTests::Action3Execute()
{
    reject();
}
