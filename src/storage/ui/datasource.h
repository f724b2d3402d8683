#pragma once

#include "storage/dataset.h"

#include <QObject>

class QAbstractItemView;

// The binding of a grid to a dataset: the view shows the dataset and its
// current row follows the view's current row, and back.
class DataSource final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataSource)

public:
    DataSource(DataSet* dataSet, const QString& name, QObject* parent);
    DataSet* dataSet() const { return m_dataSet; }
    QAbstractItemModel* model() const { return m_dataSet; }
    // Sets the view's model to the dataset and keeps both current rows in step.
    void attachView(QAbstractItemView* view);

private:
    DataSet* m_dataSet;
};
