#pragma once

#include "storage/sqlite/sqlitehandle.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct TrafficRow;

// What a batch of traffic rows adds to the run sums and event counts (see
// sqlitetrafficsums.h), worked out in memory while the traffic store writes
// the rows with the row triggers off. A device's runs are read once per batch;
// each stored row is added to the runs whose window holds its time; one
// statement per run and device then merges the figures into the kept ones, as
// the row trigger would have row by row. The rows come device by device.
class SqliteBatchSums
{
public:
    bool prepare(SqliteHandle& db, QString* error);

    // The rows added next are this device's (its identifier as stored).
    bool startDevice(const QByteArray& id, QString* error);
    // One of its rows, stored with this time text and row id.
    void add(const TrafficRow& row, const QByteArray& dt, qint64 rowId);
    // Merges what the device's rows added into the kept figures.
    bool finishDevice(QString* error);

private:
    struct Message
    {
        QByteArray dt;
        qint64 id = 0;
        int cnt = 0;
    };
    // A bound of a run's window: none when every time passes it.
    using Bound = std::optional<QByteArray>;
    struct RunSums
    {
        qint64 run = 0;
        Bound start;
        Bound end;
        qint64 n = 0;
        qint64 nvalid = 0;
        qint64 gsum = 0;
        qint64 gn = 0;
        qint64 ssum = 0;
        qint64 sn = 0;
        qint64 nevents = 0;
        int cmax = 0;
        int cmin = 0;
        std::optional<double> pmax;
        std::optional<double> pmin;
        Message first;
        Message last;
        std::map<int, qint64> events;
    };

    bool readRuns(QString* error);
    bool mergeRun(const RunSums& sums, QString* error);

    SqliteHandle* m_db = nullptr;
    SqliteStatement m_runs;
    SqliteStatement m_sums;
    SqliteStatement m_events;
    QByteArray m_id;
    std::vector<RunSums> m_deviceRuns;
};
