#pragma once

#include <QDate>
#include <QList>
#include <QString>

class QSqlDatabase;

// Removes raw traffic that no result needs any more: rows received before a
// date whose every phase run is closed, its figures kept in PSI_TRAFFIC_SUMS
// and PSI_TRAFFIC_EVENTS. The kept figures are left as they are, so every
// result stays the same; only a later change of the result rules can no
// longer be applied to the pruned runs.
namespace TrafficPrune {

struct Outcome
{
    qint64 removed = 0;          // traffic rows removed
    qint64 kept = 0;             // rows before the date kept for open runs
    QList<int> openRuns;         // runs still open: their rows are kept
    QList<int> recountedRuns;    // runs whose marked figures were recounted first
    bool busy = false;           // a server another workstation prunes now: nothing done
};

// Prunes in one transaction (nothing changes on an error). On a server one
// workstation prunes at a time (an advisory lock); the others find it busy. `vacuum` rewrites
// the file to give the space back; without it the freed pages are given back
// when the file allows it (auto_vacuum incremental) and reused otherwise.
bool prune(QSqlDatabase& db, const QDate& before, bool vacuum, Outcome* outcome, QString* error);

} // namespace TrafficPrune
