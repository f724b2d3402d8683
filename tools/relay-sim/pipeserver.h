#pragma once

#include "simoptions.h"

#include <QByteArray>
#include <QString>

// The relay's end of the local pipe: a SOCK_SEQPACKET socket at DIR/NAME.
QString pipePath(const SimOptions& o);
// Serves the pipe at path; -1 with the reason when it cannot. A socket file
// left by an earlier run is removed; a live server is not disturbed.
int listenOn(const QString& path, int mode, QString* error);
// Waits for a workstation; -1 on stop or when the wait runs out.
int acceptClient(int listener, const SimOptions& o);
// Sends one message; false when the workstation is gone or a stop was asked for.
bool sendMessage(int fd, const QByteArray& message);
