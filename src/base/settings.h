#pragma once

#include "base/regionalsettings.h"

#include <QString>

// The workstation's configuration from orvekm.ini in the program folder.
struct TSettings
{
    int Port = 8800;
    bool NoBase = false;
    QString PipeName;
    QString ServerName;

    // Connection values, applied to a data module by TDM::applySettings.
    QString Provider;
    int WinAuth = 0;   // 1: Windows authentication, anything else: user name and password
    QString User = QStringLiteral("sa");
    QString Password;
    // TLS to a server: the client library's mode (disable ... verify-full) and the
    // file of the root certificate, relative to the program folder or absolute.
    QString SslMode;
    QString SslRootCert;
    int SpoolLimitMB = 1024;          // the local spool of traffic bound for a server

    // Pipe platform extras.
    QString PipeDir;
    QString PeerUser;
    // Site key of the network link, relative to the program folder or absolute.
    QString KeyFile;
    bool RecordTraffic = true;
    bool RecordTrafficSet = false;   // the key was in the file

    // Seconds a heard device may stay quiet during a phase before its cell is
    // marked silent; 0 turns the mark off.
    int SilentSeconds = 120;
    int KeepTrafficDays = 0;          // raw traffic older than this is pruned daily; 0 keeps everything
};

extern TSettings Settings;
// The regional settings of the workstation ([Locale] of orvekm.ini over the system's).
extern RegionalSettings Regional;

// Reads orvekm.ini into Settings and Regional; a missing file or key gives the default.
void ReadSettings();

// Writes Provider (without Password/Pwd items), WinAuth and User of Settings to
// section [DB], leaving every other line of the file as it was; the file is made readable by its owner only.
// On failure returns false and sets *error to the writer's message.
bool SaveSettings(QString* error);
