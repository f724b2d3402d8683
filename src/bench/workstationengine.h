#pragma once

#include <QObject>
#include <QString>

#include <memory>

class DeviceFiles;
class MessageIntake;
class PhaseRun;
class PipeLink;
class RackGridModel;
class RackWatch;
class RecordLog;
class TDM;
class TPipeClient;
class TrafficOutlet;
class TrafficRetention;
struct RegionalSettings;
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
class WorkstationEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkstationEngine)

public:
    // dm and regional outlive the engine; files go to the folder.
    WorkstationEngine(TDM& dm, const RegionalSettings& regional, const QString& folder, QObject* parent = nullptr);
    ~WorkstationEngine() override;

    RackGridModel* grid() const { return m_grid; }
    MessageIntake* intake() const { return m_intake; }
    RackWatch* rackWatch() const { return m_rackWatch; }
    PhaseRun* phases() const { return m_phases; }
    TPipeClient* relayClient() const { return m_client; }
    PipeLink* relayLink() const { return m_link; }
    TrafficOutlet* traffic() const { return m_traffic.get(); }

    // Where the lines of the intake and of the device files go (the journal on
    // screen); null: nowhere. Lines of the link and of the traffic come as
    // journalLine.
    void setJournal(RecordLog* journal);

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
    // The link stops; what was received is stored, or kept in the spool for
    // the next start.
    void finish();

signals:
    void linkStatus(const QString& text);
    // A line for the journal from the link or the traffic.
    void journalLine(const QString& text);
    // Storing traffic failed (with the rows waiting), and works again.
    void trafficError(const QString& text);
    void trafficOk();
    void retentionFailed(const QString& text);
    // A phase's start or end was written (empty failure) or refused with the
    // server's text; the phase runs on either way.
    void databaseWritten(const QString& failure);

private:
    class JournalFeed;

    TDM& m_dm;
    const QString m_folder;
    std::unique_ptr<JournalFeed> m_journal;
    RackGridModel* m_grid;
    std::unique_ptr<DeviceFiles> m_files;
    MessageIntake* m_intake;
    RackWatch* m_rackWatch;
    class DatabasePhases;
    std::unique_ptr<DatabasePhases> m_phaseDatabase;
    PhaseRun* m_phases;
    TPipeClient* m_client;
    PipeLink* m_link;
    std::unique_ptr<TrafficOutlet> m_traffic;
    std::unique_ptr<TrafficRetention> m_retention;
};
