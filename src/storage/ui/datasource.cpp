#include "storage/ui/datasource.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>

TDataSource::TDataSource(TDataSet* dataSet, const QString& name, QObject* parent)
    : QObject(parent)
    , m_dataSet(dataSet)
{
    setObjectName(name);
}

void TDataSource::attachView(QAbstractItemView* view)
{
    view->setModel(m_dataSet);
    TDataSet* dataSet = m_dataSet;
    auto follow = [view, dataSet] {
        const int row = dataSet->recNo();
        QItemSelectionModel* selection = view->selectionModel();
        if (row < 0 || !selection || selection->currentIndex().row() == row)
            return;
        const int column = std::max(0, selection->currentIndex().column());
        selection->setCurrentIndex(dataSet->index(row, column),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    connect(dataSet, &TDataSet::afterScroll, view, follow);
    connect(dataSet, &QAbstractItemModel::modelReset, view, follow);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, dataSet,
            [dataSet](const QModelIndex& current) {
                if (current.isValid())
                    dataSet->setRecNo(current.row());
            });
    follow();
}
