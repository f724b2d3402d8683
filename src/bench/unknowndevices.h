#pragma once

#include "base/regionalsettings.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVector>

// Identifiers heard that match no rack cell, the one first heard last on top,
// with their message count and the time last heard. Usually an identifier typed
// wrong in the grid. A row keeps its place when heard again; a new one joins on top.
class UnknownDevicesModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnknownDevicesModel)

public:
    enum Column { IdColumn, CountColumn, LastHeardColumn, ColumnCount };

    explicit UnknownDevicesModel(const RegionalSettings& regional, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // One more message of the identifier at the given time; a new one goes on top.
    void add(const QString& id, qint64 ms);
    void clear();
    // The identifier of a row, removed from the list; empty for a row not listed.
    QString take(int row);

    QString idAt(int row) const;
    int countAt(int row) const;

private:
    struct Entry
    {
        QString id;
        int count = 0;
        qint64 lastMs = 0;
    };

    const RegionalSettings& m_regional;
    QVector<Entry> m_rows;   // first heard last on top
};
