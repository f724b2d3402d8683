#pragma once

#include <QString>
#include <QStringList>

// What relay-sim is asked to send.
struct SimOptions
{
    QString pipeName = QStringLiteral("OrvekPipe");
    QString pipeDir;             // empty: $XDG_RUNTIME_DIR, else /tmp
    int socketMode = 0600;

    QStringList ids;             // from --ids, else generated
    QString idsFile;
    QString seed = QStringLiteral("11111");
    int rows = 11;
    int cols = 4;

    double rate = 1.0;           // messages per second per device; 0: as fast as possible
    qint64 count = 0;            // total records; 0: no limit
    double duration = 0;         // seconds; 0: no limit
    QString family = QStringLiteral("57");
    double invalidShare = 0;     // percent of records with an invalid fix
    double oldShare = 0;         // percent of records with an old fix
    QList<int> events;           // event codes to cycle through
    double eventShare = 0;       // percent of records carrying an event
    double multiShare = 0;       // percent of records sent as multi-packet messages
    int multiParts = 3;
    int shortMessages = 0;
    int garbageMessages = 0;
    int emptyIdMessages = 0;
    int counterStart = 0;
    unsigned seedRandom = 1;
    bool once = false;           // end when the workstation disconnects
    double waitClient = 0;       // seconds to wait for the workstation; 0: for ever
    int listenPort = -1;         // > 0: serve the network link on this TCP port
    QString keyFile;             // the site key of the network link
    bool printIds = false;
    bool quiet = false;
};

// Parses the command line; false with a message (or the help text) to print.
bool parseSimOptions(const QStringList& arguments, SimOptions* options, QString* message, bool* help);

// The identifiers of the rack: seed + position number (1-based, row-major),
// zero-padded to the width of rows x cols.
QStringList generatedIds(const QString& seed, int rows, int cols);
