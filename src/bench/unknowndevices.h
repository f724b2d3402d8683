#pragma once

#include "base/regionalsettings.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <unordered_map>

// Identifiers heard that match no rack cell, the one first heard last on top,
// with their message count and the time last heard. Usually an identifier typed
// wrong in the grid. A row keeps its place when heard again; a new one joins on top.
// A relay may send a new identifier in every record, so the list finds an
// identifier by hash, takes a new one in constant time, and keeps only the
// MaxRows heard last; the ones it let go are still counted.
class UnknownDevicesModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnknownDevicesModel)

public:
    enum Column { IdColumn, CountColumn, LastHeardColumn, ColumnCount };

    static constexpr int MaxRows = 10000;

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
    // The row of an identifier, -1 when it is not listed.
    int rowOf(const QString& id) const;

    // Identifiers heard since the list was cleared, listed or let go.
    qint64 heardCount() const { return m_rows.size() + m_dropped; }
    // Identifiers let go to keep the list at MaxRows.
    qint64 droppedCount() const { return m_dropped; }

private:
    struct Entry
    {
        QString id;
        int count = 0;
        qint64 lastMs = 0;
        qint64 place = 0;   // index in m_rows plus m_base
    };

    const Entry& at(int row) const { return *m_rows[m_rows.size() - 1 - row]; }
    // Renumbers the places of m_rows from the index on, after a row was taken.
    void renumberFrom(qsizetype slot);

    const RegionalSettings& m_regional;
    // The entries by identifier; nodes stay put, so m_rows can point at them.
    std::unordered_map<QString, Entry> m_entries;
    // Oldest first, so that the newest is added and the oldest let go at the
    // ends: row r of the model is m_rows[size - 1 - r].
    QList<Entry*> m_rows;
    qint64 m_base = 0;      // place of m_rows[0]
    qint64 m_dropped = 0;
};
