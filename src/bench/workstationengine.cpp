#include "bench/workstationengine.h"


#include "base/settings.h"
#include "bench/devicefiles.h"
#include "bench/messageintake.h"
#include "bench/phaserun.h"
#include "bench/pipelink.h"
#include "bench/rackgridmodel.h"
#include "bench/rackwatch.h"
#include "bench/recordlog.h"
#include "link/pipeclient.h"
#include "storage/datamodule.h"
#include "storage/sql/databaseerror.h"
#include "storage/traffic/trafficrecorder.h"
#include "storage/traffic/trafficsinkfactory.h"
#include "storage/traffic/trafficspool.h"
#include "storage/trafficretention.h"

#include <QDir>

// The intake writes its lines here; they reach the journal once one is set.
class WorkstationEngine::JournalFeed final : public RecordLog
{
public:
    RecordLog* target = nullptr;

    void addPlainLine(const QString& text) override
    {
        if (target)
            target->addPlainLine(text);
    }
    void LogRecord(const TMobile& m, const QByteArray& record) override
    {
        if (target)
            target->LogRecord(m, record);
    }
};

// The phases record their starts and ends through the data module.
class WorkstationEngine::DatabasePhases final : public IPhaseDatabase
{
public:
    DatabasePhases(TDM& dm, WorkstationEngine* engine) : m_dm(dm), m_engine(engine) {}

    bool isOpen() const override { return m_dm.connected(); }
    void AddPSITest(int test_type, int stock) override
    {
        written([&] { m_dm.AddPSITest(test_type, stock); });
    }
    void FinishPSITest(int Stock, int Num) override
    {
        written([&] { m_dm.FinishPSITest(Stock, Num); });
    }

private:
    template <typename Write>
    void written(Write write)
    {
        try {
            write();
        } catch (const DatabaseError& e) {
            emit m_engine->databaseWritten(e.text());
            return;
        }
        emit m_engine->databaseWritten(QString());
    }

    TDM& m_dm;
    WorkstationEngine* m_engine;
};

WorkstationEngine::WorkstationEngine(TDM& dm, const RegionalSettings& regional, const QString& folder,
                                     QObject* parent)
    : QObject(parent), m_dm(dm), m_folder(folder), m_journal(std::make_unique<JournalFeed>())
{
    m_grid = new RackGridModel(this);
    m_files = std::make_unique<DeviceFiles>(folder, regional,
                                            [this](const QString& line) { m_journal->addPlainLine(line); });
    m_intake = new MessageIntake(m_journal.get(), m_files.get(), m_grid, regional, this);
    m_rackWatch = new RackWatch(m_grid, regional, this);
    connect(m_intake, &MessageIntake::deviceNotInGrid, m_rackWatch, &RackWatch::deviceNotInGrid);

    m_phaseDatabase = std::make_unique<DatabasePhases>(dm, this);
    m_phases = new PhaseRun(m_grid, m_phaseDatabase.get(), this);
    connect(m_phases, &PhaseRun::started, m_rackWatch, &RackWatch::phaseStarted);
    connect(m_phases, &PhaseRun::stopped, m_rackWatch, &RackWatch::phaseStopped);

    m_client = new TPipeClient(this);
    m_client->setObjectName(QStringLiteral("PipeClient"));
    m_link = new PipeLink(m_client, this);
    m_link->TimerConn()->setObjectName(QStringLiteral("TimerConn"));
    connect(m_client, &TPipeClient::pipeMessage, m_intake, &MessageIntake::handleMessage);
    connect(m_link, &PipeLink::statusChanged, this, &WorkstationEngine::linkStatus);
    connect(m_link, &PipeLink::journalLine, this, &WorkstationEngine::journalLine);
}

WorkstationEngine::~WorkstationEngine()
{
    finish();
}

void WorkstationEngine::setJournal(RecordLog* journal)
{
    m_journal->target = journal;
}

void WorkstationEngine::startLink()
{
    m_link->start();
}

void WorkstationEngine::applySettings(const TSettings& settings)
{
    m_client->setPipeDir(settings.PipeDir);
    m_client->setPeerUser(settings.PeerUser);
    m_client->setPort(settings.Port);
    m_link->setNames(settings.PipeName, settings.ServerName);
    m_link->setKeyFile(settings.KeyFile.isEmpty() ? QString() : QDir(m_folder).absoluteFilePath(settings.KeyFile));
    m_phases->setNoBase(settings.NoBase);
    m_rackWatch->setSilentSeconds(settings.SilentSeconds);
}

void WorkstationEngine::startTrafficSpool(const TSettings& settings)
{
    if (m_traffic || settings.NoBase || (settings.RecordTrafficSet && !settings.RecordTraffic))
        return;
    TrafficOutlet::Options options;
    options.spoolPath = QDir(m_folder).filePath(QString::fromLatin1(TrafficSpool::DefaultFileName));
    options.spoolLimitBytes = qint64(settings.SpoolLimitMB) * 1024 * 1024;
    options.refusedFile = QDir(m_folder).filePath(TrafficRecorder::refusedFileName());
    m_traffic = makeTrafficOutlet(options);
    connect(m_traffic.get(), &TrafficOutlet::recorderError, this, &WorkstationEngine::trafficError);
    connect(m_traffic.get(), &TrafficOutlet::recorderOk, this, &WorkstationEngine::trafficOk);
    m_intake->setTrafficRecorder(m_traffic.get());
}

void WorkstationEngine::storeTraffic(const TSettings& settings)
{
    if (m_traffic && (!settings.RecordTraffic || !m_dm.connected())) {
        // Recording is off for this database: what waited stays in the spool.
        m_intake->setTrafficRecorder(nullptr);
        m_traffic.reset();
    }
    if (!m_traffic)
        return;
    m_traffic->storeInto(m_dm.DB);
    m_retention.reset();
    if (settings.KeepTrafficDays > 0) {
        m_retention = std::make_unique<TrafficRetention>(m_dm.DB, settings.KeepTrafficDays,
                                                         [this] { return m_phases->running(); });
        connect(m_retention.get(), &TrafficRetention::failed, this, &WorkstationEngine::retentionFailed);
    }
}

void WorkstationEngine::finish()
{
    m_link->stop();
    if (m_traffic) {
        m_intake->setTrafficRecorder(nullptr);
        m_traffic->flush();
        m_traffic.reset();
    }
}
