/*
 * Binds a view and a dataset both ways: dataset scrolls and model resets move the view's current
 * row, and changes of the view's current row move the dataset's record number.
 */
#include "storage/ui/datasource.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>

DataSource::DataSource(DataSet* dataSet, const QString& name, QObject* parent)
    : QObject(parent)
    , m_dataSet(dataSet)
{
    setObjectName(name);
}

void DataSource::attachView(QAbstractItemView* view)
{
    view->setModel(m_dataSet);
    DataSet* dataSet = m_dataSet;
    auto follow = [view, dataSet] {
        const int row = dataSet->recNo();
        QItemSelectionModel* selection = view->selectionModel();
        // The equality check ends the round trip, since setting the view's row fires
        // currentRowChanged, which sets the same record number back.
        if (row < 0 || !selection || selection->currentIndex().row() == row)
            return;
        // The current column is kept; without a current index the column is -1 and column 0 is
        // used.
        const int column = std::max(0, selection->currentIndex().column());
        selection->setCurrentIndex(dataSet->index(row, column),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    connect(dataSet, &DataSet::afterScroll, view, follow);
    connect(dataSet, &QAbstractItemModel::modelReset, view, follow);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, dataSet,
            [dataSet](const QModelIndex& current) {
                if (current.isValid())
                    dataSet->setRecNo(current.row());
            });
    // Moves the view to the dataset's current record at once.
    follow();
}
