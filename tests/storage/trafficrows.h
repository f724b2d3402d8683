#pragma once

#include "storage/sql/trafficsink.h"

#include <QString>

// A traffic row of device id received at receivedMs with counter cnt, as the
// intake hands it on: every second row valid, the event code cycling with the
// counter, the other figures fixed.
inline TrafficRow trafficRow(const QString& id, qint64 receivedMs, int cnt)
{
    TrafficRow r;
    r.id_dev = id;
    r.receivedMs = receivedMs;
    r.cnt = cnt;
    r.valid = cnt % 2 == 0;
    r.sats = 7;
    r.gsm = 18;
    r.power = 12.25;
    r.ext_power = 0.5;
    r.event = cnt % 5;
    r.sign_type = QStringLiteral("57");
    return r;
}
