#pragma once

#include "storage/dataset.h"

#include <QObject>

class QAbstractItemView;

// The binding of a grid to a dataset: the view shows the dataset and its
// current row follows the view's current row, and back.
class TDataSource final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDataSource)

public:
    TDataSource(TDataSet* dataSet, const QString& name, QObject* parent);
    TDataSet* dataSet() const { return m_dataSet; }
    QAbstractItemModel* model() const { return m_dataSet; }
    // Sets the view's model to the dataset and keeps both current rows in step.
    void attachView(QAbstractItemView* view);

private:
    TDataSet* m_dataSet;
};
