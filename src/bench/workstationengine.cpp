/*
 * Owns the rack grid model, the rack watch and the phase run on its own thread, plus an intake
 * thread that holds the pipe client, the relay connection and the message intake. Records counted
 * on the intake thread collect in an IntakeBatch. The batch's callback queues intakeWaiting, which
 * schedules takeOver at most once per TakeOverIntervalMs. takeOver applies the counts to the grid,
 * passes identifiers the grid lacks to the rack watch, and emits the journal lines. onIntakeThread
 * runs a job on the intake thread and blocks the caller until it finishes. finish stops the link
 * and the thread, flushes traffic, and takes over what is left.
 */
#include "bench/workstationengine.h"


#include "base/settings.h"
#include "bench/devicefiles.h"
#include "bench/intakebatch.h"
#include "bench/messageintake.h"
#include "bench/phaserun.h"
#include "bench/relayconnection.h"
#include "bench/rackgridmodel.h"
#include "bench/rackwatch.h"
#include "link/pipeclient.h"
#include "storage/datamodule.h"
#include "storage/sql/databaseerror.h"
#include "storage/traffic/trafficrecorder.h"
#include "storage/traffic/trafficsinkfactory.h"
#include "storage/traffic/trafficspool.h"
#include "storage/trafficretention.h"

#include <QDir>
#include <QMetaObject>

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
        // Each write reports through databaseWritten: empty text on success, the error text when a
        // DatabaseError is thrown; other exceptions are not caught here.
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
    : QObject(parent), m_dm(dm), m_regional(regional), m_intakeRegional(regional), m_folder(folder)
{
    // The grid comes first because the watch and the run are both built on it.
    m_grid = new RackGridModel(this);
    m_rackWatch = new RackWatch(m_grid, regional, this);

    m_phaseDatabase = std::make_unique<DatabasePhases>(dm, this);
    m_phases = new PhaseRun(m_grid, m_phaseDatabase.get(), this);
    // Phase starts and stops reach the rack watch as well as any display of the run.
    connect(m_phases, &PhaseRun::started, m_rackWatch, &RackWatch::phaseStarted);
    connect(m_phases, &PhaseRun::stopped, m_rackWatch, &RackWatch::phaseStopped);

    m_takeOverTimer.setSingleShot(true);
    connect(&m_takeOverTimer, &QTimer::timeout, this, &WorkstationEngine::takeOver);
    // The callback runs on whichever thread fills the batch; the queued call moves the work to
    // this object's thread.
    m_batch = std::make_unique<IntakeBatch>(
        [this] { QMetaObject::invokeMethod(this, &WorkstationEngine::intakeWaiting, Qt::QueuedConnection); });
    // What the batch counted goes to the cells the records were heard for,
    // before an identifier or the size changes.
    connect(m_grid, &RackGridModel::identifiersChanging, this, &WorkstationEngine::takeOver);
    // Zeroed counters forget what the batch counted before the zeroing.
    connect(m_grid, &RackGridModel::countersZeroed, this, [this] { m_batch->discardHeard(); });
    // Drops only what was counted for the zeroed cell's identifier, read from the grid when the
    // signal arrives.
    connect(m_grid, &RackGridModel::cellZeroed, this, [this](int row, int col) {
        m_batch->discardHeard(RackGridModel::trimmedId(m_grid->cellText(row, col)));
    });
    startIntakeThread();
}

void WorkstationEngine::startIntakeThread()
{
    // Lines from the device files go into the same batch as the records.
    m_files = std::make_unique<DeviceFiles>(m_folder, m_intakeRegional,
                                            [this](const QString& line) { m_batch->addPlainLine(line); });
    m_thread.setObjectName(QStringLiteral("intake"));
    m_thread.start();
    // Created without a parent, since Qt moves only parentless objects to another thread; its
    // children are the intake objects.
    m_intakeRoot = new QObject;
    m_intakeRoot->moveToThread(&m_thread);
    // Made on the intake thread, so that their timers and notifiers belong to it.
    onIntakeThread([this] {
        m_client = new TPipeClient(m_intakeRoot);
        m_client->setObjectName(QStringLiteral("PipeClient"));
        m_link = new RelayConnection(m_client, m_intakeRoot);
        m_link->TimerConn()->setObjectName(QStringLiteral("TimerConn"));
        m_intake = new MessageIntake(m_batch.get(), m_files.get(), static_cast<RackTally*>(m_batch.get()), m_intakeRegional,
                                     m_intakeRoot);
        connect(m_client, &TPipeClient::pipeMessage, m_intake, &MessageIntake::handleMessage);
        // The link's lines keep their place among the records'.
        connect(m_link, &RelayConnection::journalLine, m_intakeRoot,
                [this](const QString& text) { m_batch->addPlainLine(text); });
    });
    // m_link lives on the intake thread, so its status arrives here as a queued call.
    connect(m_link, &RelayConnection::statusChanged, this, &WorkstationEngine::showLinkStatus);
}

void WorkstationEngine::showLinkStatus(const QString& text)
{
    // The text shown at the start comes again from the intake thread.
    if (text == m_linkStatus)
        return;
    m_linkStatus = text;
    emit linkStatus(text);
}

WorkstationEngine::~WorkstationEngine()
{
    finish();
}

void WorkstationEngine::onIntakeThread(const std::function<void()>& work)
{
    // A blocking queued call made from the intake thread itself would deadlock, so the job then
    // runs directly; it also runs directly while the thread is not running.
    if (m_thread.isRunning() && QThread::currentThread() != &m_thread)
        QMetaObject::invokeMethod(m_intakeRoot, work, Qt::BlockingQueuedConnection);
    else
        work();
}

bool WorkstationEngine::linkConnected() const
{
    return m_link && m_link->connected();
}

bool WorkstationEngine::linkRetrying() const
{
    return m_link && m_link->retrying();
}

void WorkstationEngine::handleMessage(const QByteArray& message)
{
    // The message is copied into the job, which is queued to the intake thread without waiting.
    if (m_intake)
        QMetaObject::invokeMethod(m_intake, [this, message] { m_intake->handleMessage(message); }, Qt::QueuedConnection);
}

void WorkstationEngine::waitForIntake()
{
    // The empty blocking job returns only after every job queued before it on the intake thread
    // has run.
    onIntakeThread([] {});
}

void WorkstationEngine::setJournalZeroOnly(bool zeroOnly)
{
    m_batch->setZeroOnly(zeroOnly);
}

void WorkstationEngine::intakeWaiting()
{
    // A pending take over already covers the new data.
    if (m_takeOverTimer.isActive())
        return;
    // Something after a quiet spell shows at once; a stream a few times a second.
    const qint64 since = m_sinceTakeOver.isValid() ? m_sinceTakeOver.elapsed() : TakeOverIntervalMs;
    m_takeOverTimer.start(int(std::max<qint64>(0, TakeOverIntervalMs - since)));
}

void WorkstationEngine::takeOver()
{
    // takeOver is also called directly (identifiers changing, finish), so any pending timer is
    // stopped, and the restarted clock paces the next one.
    m_takeOverTimer.stop();
    m_sinceTakeOver.start();
    const IntakeTake take = m_batch->take();
    applyCounts(take);
    // Journal lines are emitted when there are lines, or when the take reports that the batch was
    // emptied.
    if (take.emptied || !take.lines.isEmpty())
        emit journalLines(take);
}

void WorkstationEngine::applyCounts(const IntakeTake& take)
{
    for (const auto& [id, records] : take.heard) {
        // When countHeard refuses an identifier, each of its records goes to the watch one at a
        // time, so the unknown list counts every message.
        if (records <= 0 || m_grid->countHeard(id, records))
            continue;
        for (int i = 0; i < records; ++i)
            m_rackWatch->deviceNotInGrid(id);
    }
}

void WorkstationEngine::startLink()
{
    QString status;
    // Capturing status by reference works because the job has finished before the call returns.
    onIntakeThread([this, &status] {
        m_link->start();
        status = m_link->status();
    });
    // Shown before the start-up goes on.
    showLinkStatus(status);
}

void WorkstationEngine::applySettings(const TSettings& settings)
{
    // A relative key file is resolved against the folder; an empty setting stays empty.
    const QString keyFile = settings.KeyFile.isEmpty() ? QString() : QDir(m_folder).absoluteFilePath(settings.KeyFile);
    onIntakeThread([this, &settings, &keyFile] {
        // The intake copy of the regional settings is refreshed on the intake thread, where its
        // readers run.
        m_intakeRegional = m_regional;
        m_client->setPipeDir(settings.PipeDir);
        m_client->setPeerUser(settings.PeerUser);
        m_client->setPort(settings.Port);
        m_link->setNames(settings.PipeName, settings.ServerName);
        m_link->setKeyFile(keyFile);
    });
    m_phases->setNoBase(settings.NoBase);
    m_rackWatch->setSilentSeconds(settings.SilentSeconds);
}

void WorkstationEngine::startTrafficSpool(const TSettings& settings)
{
    // No outlet is built when one already exists, when there is no database, or when recording was
    // explicitly switched off.
    if (m_traffic || settings.NoBase || (settings.RecordTrafficSet && !settings.RecordTraffic))
        return;
    TrafficOutlet::Options options;
    options.spoolPath = QDir(m_folder).filePath(QString::fromLatin1(TrafficSpool::DefaultFileName));
    // Megabytes to bytes, widened to 64 bits before multiplying.
    options.spoolLimitBytes = qint64(settings.SpoolLimitMB) * 1024 * 1024;
    options.refusedFile = QDir(m_folder).filePath(TrafficRecorder::refusedFileName());
    m_traffic = makeTrafficOutlet(options);
    connect(m_traffic.get(), &TrafficOutlet::recorderError, this, &WorkstationEngine::trafficError);
    connect(m_traffic.get(), &TrafficOutlet::recorderOk, this, &WorkstationEngine::trafficOk);
    setTrafficRecorder(m_traffic.get());
}

void WorkstationEngine::setTrafficRecorder(TrafficOutlet* outlet)
{
    if (m_intake)
        onIntakeThread([this, outlet] { m_intake->setTrafficRecorder(outlet); });
}

void WorkstationEngine::storeTraffic(const TSettings& settings)
{
    // The intake lets go of the outlet through a blocking job before the outlet is destroyed.
    if (m_traffic && (!settings.RecordTraffic || !m_dm.connected())) {
        // Recording is off for this database: what waited stays in the spool.
        setTrafficRecorder(nullptr);
        m_traffic.reset();
    }
    if (!m_traffic)
        return;
    m_traffic->storeInto(m_dm.DB);
    // A retention made by an earlier call is dropped; a new one is made only for a positive day
    // count, and it asks the run whether a phase is running.
    m_retention.reset();
    if (settings.KeepTrafficDays > 0) {
        m_retention = std::make_unique<TrafficRetention>(m_dm.DB, settings.KeepTrafficDays,
                                                         [this] { return m_phases->running(); });
        connect(m_retention.get(), &TrafficRetention::failed, this, &WorkstationEngine::retentionFailed);
    }
}

void WorkstationEngine::finish()
{
    // The destructor calls finish too, so a second call does nothing.
    if (m_finished)
        return;
    m_finished = true;
    // Messages queued for the intake are handled before the link stops.
    onIntakeThread([this] { m_link->stop(); });
    m_intakeRoot->deleteLater();
    m_thread.quit();
    m_thread.wait();
    // Cleared so that linkConnected, linkRetrying, handleMessage and setTrafficRecorder find no
    // intake objects once the thread has ended.
    m_intakeRoot = nullptr;
    m_client = nullptr;
    m_link = nullptr;
    m_intake = nullptr;
    if (m_traffic) {
        // Whatever the outlet still holds is flushed before it is destroyed.
        m_traffic->flush();
        m_traffic.reset();
    }
    // A last take over moves what the batch still holds into the grid and the journal.
    takeOver();
}
