#pragma once

#include "storage/modelyield.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVariant>

// The rows of ModelYield as the statistics page shows them: per model the
// devices first tested in the period, those good at once, and the share.
class ModelYieldTable final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelYieldTable)

public:
    enum Column { ModelColumn, FirstColumn, FirstGoodColumn, YieldColumn, ColumnCount };

    explicit ModelYieldTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows these rows in place of those before.
    void load(const QList<ModelYieldRow>& rows);
    void clear();

    // The yield in percent of a model; null when it has none in the period.
    QVariant yieldOf(const QString& model) const;

private:
    QList<ModelYieldRow> m_rows;
};
