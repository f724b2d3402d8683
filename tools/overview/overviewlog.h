#pragma once

#include <QString>

// The service's log: one line per event on standard error (the journal, under
// systemd), with the time. Refused requests name the peer and the reason.
namespace OverviewLog {

void info(const QString& text);
void refused(const QString& peer, const QString& reason);

} // namespace OverviewLog
