#pragma once

#include <QStringList>

// PSI_TRAFFIC_SUMS on a PostgreSQL server: for every phase run and device of
// its stock, the sums the result figures are made of, kept up to date by
// triggers as traffic (a whole statement of rows at once), runs and rack
// places are written, so that a report reads one row per device and run
// instead of every message. A row marked dirty (traffic deleted or changed
// after it was summed) is recounted from PSI_TRAFFIC when read, as are the
// sums of an open run that hold rows stamped after now.
namespace PgTrafficSums {

// The table, its helper functions and triggers; run on an empty schema.
QStringList definitions();

// Version 2: PSI_TRAFFIC_EVENTS, the count of each non-zero event code per run
// and device, kept beside the sums (and filled from the stored traffic), and
// PSI_TRAFFIC_PRUNED, the runs whose traffic was pruned: corrections leave
// their figures alone, and pruning itself marks nothing for a recount.
QStringList eventCounts();

// Version 3: the triggers of traffic and those of runs and places wait for each
// other (an advisory lock, shared by traffic writers), so that sums and event
// counts equal a recount when runs change while other connections write traffic.
QStringList runLocks();

} // namespace PgTrafficSums
