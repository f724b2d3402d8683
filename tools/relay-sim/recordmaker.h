#pragma once

#include "simoptions.h"

#include <QByteArray>
#include <random>

// Builds the messages relay-sim sends: device records through the workstation's
// own record type, the control messages of multi-packet messages, and the
// malformed messages asked for.
class RecordMaker
{
public:
    explicit RecordMaker(const SimOptions& options);

    // One record of a device with its message counter.
    QByteArray record(const QString& id, int counter);
    QByteArray emptyIdRecord(int counter);
    QByteArray shortMessage();
    QByteArray garbageMessage();

    bool nextIsMulti();
    static QByteArray control(const char kind[4]);

private:
    bool chance(double percent);

    const SimOptions& m_options;
    std::mt19937 m_random;
    int m_nextEvent = 0;
};
