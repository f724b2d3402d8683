/*
 * Assembles the receiving side of the workstation without its window, for tests to drive. Pipe
 * messages from TPipeClient flow into MessageIntake, which feeds the Journal, the RackGridModel
 * counters and DeviceFiles in the temporary program folder. Link statuses are collected, and link
 * journal lines go to the same journal.
 */
#pragma once

#include "base/regionalsettings.h"
#include "bench/devicefiles.h"
#include "bench/ui/journal.h"
#include "bench/messageintake.h"
#include "bench/relayconnection.h"
#include "bench/rackgridmodel.h"
#include "link/pipeclient.h"

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>

// The workstation's receiving side without its window: pipe client and link,
// intake, journal, grid and device files in a temporary program folder.
struct BenchRig
{
    QTemporaryDir dir;
    QString folder;
    RegionalSettings regional = RegionalSettings::russian();
    QTextEdit Log;
    QCheckBox cbZero;
    // Declared after Log, cbZero and regional because members are initialised in declaration order
    // and the journal takes all three.
    Journal journal{&Log, &cbZero, regional};
    RackGridModel grid;
    // Created in the constructor, once folder is known; intake needs both journal and files.
    std::unique_ptr<DeviceFiles> files;
    std::unique_ptr<MessageIntake> intake;
    TPipeClient client;
    RelayConnection link{&client};
    QStringList statuses;

    BenchRig()
    {
        folder = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(folder);
        // Messages from the file writer reach the journal as plain lines.
        files = std::make_unique<DeviceFiles>(folder, regional, [this](const QString& line) { journal.addPlainLine(line); });
        intake = std::make_unique<MessageIntake>(&journal, files.get(), &grid, regional);
        client.setPipeDir(dir.path());
        // Every message the client receives is handed to the intake.
        QObject::connect(&client, &TPipeClient::pipeMessage, intake.get(), &MessageIntake::handleMessage);
        QObject::connect(&link, &RelayConnection::statusChanged, [this](const QString& s) { statuses << s; });
        QObject::connect(&link, &RelayConnection::journalLine, &journal, &Journal::addPlainLine);
    }

    // flush first, because the journal can still hold queued lines that are not yet in Log; empty
    // lines are dropped by the split.
    QStringList journalLines()
    {
        journal.flush();
        return Log.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // For example, id "111" maps to folder + "/111.txt".
    QString devicePath(const QString& id) const { return folder + QLatin1Char('/') + id + QStringLiteral(".txt"); }
};
