#pragma once

#include "base/regionalsettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

class DeviceFiles;
class IntakeBatch;
class MessageIntake;
class PhaseRun;
class RelayConnection;
class RackGridModel;
class RackWatch;
class TDM;
class TPipeClient;
class TrafficOutlet;
class TrafficRetention;
struct IntakeTake;
struct TSettings;

// The work of the workstation, without a window: the link to the relay, the
// intake (device files, journal lines, rack counts and watch), the phase of
// the stock under test, the traffic and its retention. It is made before the
// main window, which binds its controls to these parts and asks the engine to
// act; no dialog, tab or exit reaches into the work any other way.
//
// The start-up in order: startLink, applySettings, startTrafficSpool (rows
// wait in the spool while no database is connected), then, once the database
// is open, storeTraffic. finish ends the work; the destructor calls it.
//
// The link, the decoding, the device files and the traffic run on a thread of
// their own, the intake thread; a record's device file line and traffic row
// are written there in the order the records came. Its journal lines and rack
// counts gather in a batch that the window thread takes over a few times a
// second (takeOver) and applies in one go: the counts to the grid, the unknown
// identifiers to the rack watch, the lines to the journal (journalLines). The
// grid, the watch and the phases belong to the window thread.
//
// Counts gathered are applied to the cells as they were when the records
// came: a change of a cell's identifier or of the size takes them over first.
// Zeroing the counters (a phase's start, "Сброс счетчиков", a cell reset)
// forgets the counts gathered and not yet taken over: a record counts in the
// phase only when the batch took its count after the zeroing.
class WorkstationEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkstationEngine)

public:
    // dm and regional outlive the engine; files go to the folder.
    WorkstationEngine(TDM& dm, const RegionalSettings& regional, const QString& folder, QObject* parent = nullptr);
    ~WorkstationEngine() override;

    // How often the window thread takes over what the intake gathered.
    static constexpr int TakeOverIntervalMs = 200;

    RackGridModel* grid() const { return m_grid; }
    RackWatch* rackWatch() const { return m_rackWatch; }
    PhaseRun* phases() const { return m_phases; }
    TrafficOutlet* traffic() const { return m_traffic.get(); }
    // The relay's client and its connection live on the intake thread: other
    // threads only read what was set before the thread ran (names, intervals).
    // Null after finish.
    const TPipeClient* relayClient() const { return m_client; }
    const RelayConnection* relayConnection() const { return m_link; }
    // Any thread: the link is up; it is being tried again and again.
    bool linkConnected() const;
    bool linkRetrying() const;

    // A message as the link delivers it, handled on the intake thread after
    // those before it.
    void handleMessage(const QByteArray& message);
    // Returns once the intake thread has handled every message handed to it before.
    void waitForIntake();
    // Takes over what the intake gathered so far; the engine does it a few
    // times a second while records come, and in finish.
    void takeOver();
    // The journal's zero-counter check box: the intake filters its lines by it.
    void setJournalZeroOnly(bool zeroOnly);

    // The link starts trying once the message loop runs.
    void startLink();
    // Names of the link, the site key, the silent time of the rack watch and
    // the work without a database.
    void applySettings(const TSettings& settings);
    // Traffic received from now on waits in the spool until storeTraffic.
    // Nothing without a database, or with recording switched off.
    void startTrafficSpool(const TSettings& settings);
    // The database is open: the traffic goes there (what waited first), or,
    // with recording off for it, nowhere; retention starts when set.
    void storeTraffic(const TSettings& settings);
    // The link stops and the intake thread ends; what was received is in the
    // device files, counted, and stored or kept in the spool for the next start.
    void finish();

signals:
    void linkStatus(const QString& text);
    // The lines of the link, the intake and the device files since the last
    // take-over, in the order they came.
    void journalLines(const IntakeTake& take);
    // Storing traffic failed (with the rows waiting), and works again.
    void trafficError(const QString& text);
    void trafficOk();
    void retentionFailed(const QString& text);
    // A phase's start or end was written (empty failure) or refused with the
    // server's text; the phase runs on either way.
    void databaseWritten(const QString& failure);

private:
    // Runs the work on the intake thread and waits for it (at once when that
    // thread is not running).
    void onIntakeThread(const std::function<void()>& work);
    void startIntakeThread();
    void setTrafficRecorder(TrafficOutlet* outlet);
    // The intake thread gathered something: a take-over within TakeOverIntervalMs.
    void intakeWaiting();
    void applyCounts(const IntakeTake& take);
    void showLinkStatus(const QString& text);

    TDM& m_dm;
    const RegionalSettings& m_regional;
    // The intake thread's own copy, renewed by applySettings: the settings
    // file is read on the window thread while the intake thread runs.
    RegionalSettings m_intakeRegional;
    const QString m_folder;
    RackGridModel* m_grid;
    RackWatch* m_rackWatch;
    class DatabasePhases;
    std::unique_ptr<DatabasePhases> m_phaseDatabase;
    PhaseRun* m_phases;
    std::unique_ptr<TrafficOutlet> m_traffic;
    std::unique_ptr<TrafficRetention> m_retention;

    // The intake thread and what lives on it (children of m_intakeRoot).
    QThread m_thread;
    QObject* m_intakeRoot = nullptr;
    TPipeClient* m_client = nullptr;
    RelayConnection* m_link = nullptr;
    MessageIntake* m_intake = nullptr;
    std::unique_ptr<DeviceFiles> m_files;
    std::unique_ptr<IntakeBatch> m_batch;
    QTimer m_takeOverTimer;
    QElapsedTimer m_sinceTakeOver;
    QString m_linkStatus;
    bool m_finished = false;
};
