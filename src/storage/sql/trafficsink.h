#pragma once

#include <QString>

// One accepted device record as the traffic table keeps it.
struct TrafficRow
{
    QString id_dev;        // device identifier, trimmed
    qint64 receivedMs = 0; // local receive time, ms since the epoch
    int cnt = 0;
    bool valid = false;    // Valid and not NavigationOld
    int sats = 0;
    int gsm = 0;
    double power = 0;
    double ext_power = 0;
    int event = 0;
    QString sign_type;
    // Rows read back from a server's spool: the spool's identity (origin) and
    // the row's id there. The server keeps each pair once, so a row sent again
    // after a crash or a lost reply is not stored twice. Empty: not spooled.
    QString origin;
    qint64 spoolId = 0;
};

// Where the intake hands every accepted record for PSI_TRAFFIC (the traffic
// recorder, or the forwarder). add() only queues; flush() waits until what was queued is
// stored, or cannot be for now.
class TrafficSink
{
public:
    virtual ~TrafficSink() = default;
    virtual void add(TrafficRow&& row) = 0;
    virtual void flush() = 0;
};
