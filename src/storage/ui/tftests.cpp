#include "storage/ui/tftests.h"

#include "base/operatormessage.h"

#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/ui/datasource.h"
#include "storage/ui/regionalitemdelegate.h"

#include <QAction>
#include <QHeaderView>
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
    view->setItemDelegate(new RegionalItemDelegate(regional, view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->verticalHeader()->setVisible(false);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

bool holdsDateTimes(const DataSet* dataSet, int column)
{
    for (int row = 0; row < dataSet->rowCount(); ++row) {
        if (dataSet->value(row, column).metaType().id() == QMetaType::QDateTime)
            return true;
    }
    return false;
}

} // namespace

TfTests::TfTests(TDM& dm, QWidget* parent, const RegionalSettings& regional)
    : QDialog(parent), m_dm(dm)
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
    // Models first: the header views reset on their model's reset before our layout runs.
    (new DataSource(m_dm.qStock, QStringLiteral("dsStock"), this))->attachView(DG);
    CRDBGrid2->setModel(m_dm.qTestDev);
    CRDBGrid3->setModel(m_dm.qPSI_TEST);
    bindColumns(CRDBGrid2, m_dm.qTestDev,
                {{"id_dev", "Идентификатор", 128}, {"row", "Строка", 60}, {"col", "Столбец", 60}});
    bindColumns(CRDBGrid3, m_dm.qPSI_TEST,
                {{"type_name", "ТИП", 72}, {"dtstart", "НАЧАЛО", 142}, {"dtend", "КОНЕЦ", 130}});
    bindColumns(DG, m_dm.qStock,
                {{"id", "ИД", 94}, {"model_name", "Модель", 304}, {"dt", "Начало", 112}, {"cols", "Столбцов", 64},
                 {"rows", "Строк", 64}});
    if (m_dm.connected()) {
        try {
            m_dm.qStock->open();
        } catch (const DatabaseError& e) {
            OperatorMessage::tell(e.text());
        }
    }
}

void TfTests::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // The phase list stays open, as the data module leaves it.
    m_dm.qStock->close();
    m_dm.qTestDev->close();
    DG->setModel(nullptr);
    CRDBGrid2->setModel(nullptr);
    CRDBGrid3->setModel(nullptr);
}

void TfTests::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfTests::bindColumns(QTableView* view, DataSet* dataSet, const QList<Column>& columns)
{
    for (const Column& column : columns)
        dataSet->setDisplayLabel(QString::fromLatin1(column.field), QString::fromUtf8(column.title));
    // The dataset's columns are known only once it is open; lay them out on every reset.
    auto apply = [view, dataSet, columns] { applyColumns(view, dataSet, columns); };
    connect(dataSet, &QAbstractItemModel::modelReset, view, apply);
    connect(dataSet, &QAbstractItemModel::layoutChanged, view, apply);
    apply();
}

void TfTests::applyColumns(QTableView* view, DataSet* dataSet, const QList<Column>& columns)
{
    if (view->model() != dataSet)
        return;
    QHeaderView* header = view->horizontalHeader();
    for (int section = 0; section < header->count(); ++section)
        header->setSectionHidden(section, true);
    int visual = 0;
    for (const Column& column : columns) {
        const int logical = dataSet->fieldIndex(QString::fromLatin1(column.field));
        if (logical < 0 || logical >= header->count())
            continue;
        header->setSectionHidden(logical, false);
        header->moveSection(header->visualIndex(logical), visual++);
        header->resizeSection(logical, column.width);
        // A date-time is shown whole, time included, whatever the font.
        if (holdsDateTimes(dataSet, logical))
            header->resizeSection(logical, std::max(column.width, static_cast<QAbstractItemView*>(view)->sizeHintForColumn(logical)));
    }
    header->setStretchLastSection(false);
}

void TfTests::Action1Execute()
{
    DataSet* stock = m_dm.qStock;
    if (!stock->isActive() || stock->isEmpty() || stock->recNo() < 0)
        return;
    TestNo = static_cast<int32_t>(stock->fieldByName(QStringLiteral("id")).toLongLong());
    accept();
}

void TfTests::Action2Execute()
{
    DataSet* stock = m_dm.qStock;
    if (!stock->isActive() || stock->isEmpty() || stock->recNo() < 0)
        return;
    const bool yes = m_confirm ? m_confirm(this)
                               : QMessageBox::question(this, QStringLiteral("Внимание!"), confirmText(),
                                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                                     == QMessageBox::Yes;
    if (!yes)
        return;
    const int id = static_cast<int32_t>(stock->fieldByName(QStringLiteral("id")).toLongLong());
    QString failure;
    const QMetaObject::Connection watch =
        connect(&m_dm, &TDM::dbError, this, [&failure](const QString& text) { failure = text; });
    m_dm.DeleteTest(id);
    disconnect(watch);
    try {
        stock->close();
        stock->open();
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
