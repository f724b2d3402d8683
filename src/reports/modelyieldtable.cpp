#include "reports/modelyieldtable.h"

#include <QSqlQuery>
#include <QSqlRecord>

ModelYieldTable::ModelYieldTable(QObject* parent) : QAbstractTableModel(parent)
{
}

int ModelYieldTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ModelYieldTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ModelYieldTable::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (index.column()) {
    case ModelColumn:
        return row.model;
    case FirstColumn:
        return row.first;
    case FirstGoodColumn:
        return row.firstGood;
    case YieldColumn:
        return row.yield;
    default:
        return {};
    }
}

QVariant ModelYieldTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ModelColumn:
        return QStringLiteral("Модель");
    case FirstColumn:
        return QStringLiteral("Проверены впервые");
    case FirstGoodColumn:
        return QStringLiteral("Прошли с первого раза");
    case YieldColumn:
        return QStringLiteral("Выход с первого раза, %");
    default:
        return {};
    }
}

void ModelYieldTable::load(QSqlQuery& query)
{
    beginResetModel();
    m_rows.clear();
    const QSqlRecord record = query.record();
    const int model = record.indexOf(QStringLiteral("model"));
    const int first = record.indexOf(QStringLiteral("first_d"));
    const int firstGood = record.indexOf(QStringLiteral("first_good"));
    const int yield = record.indexOf(QStringLiteral("yield"));
    while (query.next()) {
        Row row;
        row.model = query.value(model).toString();
        row.first = query.value(first).toInt();
        row.firstGood = query.value(firstGood).toInt();
        if (!query.value(yield).isNull())
            row.yield = query.value(yield).toDouble();
        m_rows.append(row);
    }
    endResetModel();
}

void ModelYieldTable::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QVariant ModelYieldTable::yieldOf(const QString& model) const
{
    for (const Row& row : m_rows) {
        if (row.model == model)
            return row.yield;
    }
    return {};
}
