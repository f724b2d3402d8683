#pragma once

struct TrafficRow;

// Where the intake hands every accepted record for PSI_TRAFFIC: the embedded
// database's recorder or the server's. add() only queues; flush() waits until
// what was queued is stored, or cannot be for now.
class TrafficSink
{
public:
    virtual ~TrafficSink() = default;
    virtual void add(TrafficRow&& row) = 0;
    virtual void flush() = 0;
};
