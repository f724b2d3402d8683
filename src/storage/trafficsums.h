#pragma once

#include <QStringList>

// PSI_TRAFFIC_SUMS holds, for every phase run and every device of its stock,
// the sums that the result figures are made of, over the device's traffic in
// the run's window (an open run: from its start on). Triggers keep it up to
// date as traffic, runs and rack positions are written (the traffic recorder
// adds its batches itself), so that a report reads one row per device and run
// instead of every message.
//
// A row is exact unless it is marked `dirty`: traffic rows deleted or changed
// after they were summed. The result queries recount those from PSI_TRAFFIC.
namespace TrafficSums {

// The table and its triggers.
QStringList schema();

// Sums the traffic already stored, for a database made before the table.
QString fillAll();

// Sums the rows stored after row id ?1, for a writer that turns the row
// triggers off and adds a whole batch of traffic at once.
QString addRowsAfter();

} // namespace TrafficSums
