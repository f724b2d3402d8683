#pragma once

#include <QStringList>

// PSI_TRAFFIC_SUMS holds, for every phase run and every device of its stock,
// the sums that the result figures are made of, over the device's traffic in
// the run's window (an open run: from its start on). Triggers keep it up to
// date as traffic, runs and rack positions are written (the traffic recorder
// adds its batches itself), so that a report reads one row per device and run
// instead of every message.
//
// PSI_TRAFFIC_EVENTS beside it counts each non-zero event code per run and
// device, kept by the same triggers: with both, a closed run is answered
// without its traffic rows, which may then be pruned.
//
// A row is exact unless it is marked `dirty`: traffic rows deleted or changed
// after they were summed. The result queries recount those from PSI_TRAFFIC.
// Runs listed in PSI_TRAFFIC_PRUNED lost their traffic rows: nothing marks or
// sums them afresh any more, their kept figures stay.
namespace TrafficSums {

// The table and its triggers.
QStringList schema();

// Drops the triggers, so that an upgrade can make them anew.
QStringList dropTriggers();

// Sums the traffic already stored, for a database made before the table.
QString fillAll();

// Counts the event codes of the traffic already stored, for a database made
// before PSI_TRAFFIC_EVENTS.
QString fillEvents();

// Sums and counts one device (:dev) in one run (:run) afresh, one statement each.
QStringList recount();

// For a writer that turns the row triggers off and adds a whole batch of
// traffic at once, summed in memory:
// the runs that hold a row of device ?1 when its time lies in [dtstart, dtend]
// (columns id, dtstart, dtend; dtend of an open run sorts after every time);
QString runsOfDevice();
// merges the sums of several rows of one device (?2) in one run (?1) into the
// kept ones, the values in the column order of the table up to last_cnt (?19);
QString mergeSums();
// adds ?4 messages with event code ?3 of device ?2 in run ?1.
QString mergeEvents();

} // namespace TrafficSums
