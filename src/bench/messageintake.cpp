/*
 * Turns each incoming message into a record and passes it on in a fixed order: the device file,
 * the journal, the heard tally, and the traffic recorder if there is one. handleMessage wraps the
 * whole path, so any exception becomes a single journal line. One constructor takes an outside
 * tally. The other counts straight into the grid through a GridTally it owns. A short message or a
 * blank identifier stops the path before anything is written.
 */
#include "bench/messageintake.h"

#include "bench/devicefiles.h"
#include "bench/recordlog.h"
#include "bench/rackgridmodel.h"
#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "device/mobile.h"
#include "storage/sql/trafficsink.h"

#include <QDateTime>
#include <exception>

// Counts straight into the grid, on the grid's own thread.
class MessageIntake::GridTally final : public RackTally
{
public:
    GridTally(RackGridModel* grid, MessageIntake* intake) : m_grid(grid), m_intake(intake) {}

    void heard(const QString& id) override
    {
        // An identifier the grid has no position for is reported through the intake's
        // deviceNotInGrid signal.
        if (!m_grid->countHeard(id))
            emit m_intake->deviceNotInGrid(id);
    }

private:
    RackGridModel* m_grid;
    MessageIntake* m_intake;
};

MessageIntake::MessageIntake(RecordLog* journal, DeviceFiles* files, RackGridModel* grid,
                               const RegionalSettings& regional, QObject* parent)
    : MessageIntake(journal, files, static_cast<RackTally*>(nullptr), regional, parent)
{
    m_gridTally = std::make_unique<GridTally>(grid, this);
    m_tally = m_gridTally.get();
}

MessageIntake::MessageIntake(RecordLog* journal, DeviceFiles* files, RackTally* tally,
                               const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_journal(journal), m_files(files), m_tally(tally), m_regional(regional)
{
}

MessageIntake::~MessageIntake() = default;

void MessageIntake::handleMessage(const QByteArray& message)
{
    try {
        handleRecord(message);
    } catch (...) {
        m_journal->addPlainLine(QStringLiteral("Проблема при чтении из потока"));
    }
}

void MessageIntake::handleRecord(const QByteArray& message)
{
    const std::optional<TMobileRecord> rec = TMobileRecord::fromBytes(message);
    if (!rec) {
        m_journal->addPlainLine(QStringLiteral("Размер потока меньше размера структуры ") + QString::number(MobileRecordSize));
        return;
    }
    TMobile m;
    m.Init(*rec);
    const QString id = m.IDText(m_regional);
    // The untrimmed identifier names the device file, while the trimmed one is used for the tally
    // and the traffic row.
    const QString trimmed = RackGridModel::trimmedId(id);
    // A blank identifier names no file and no rack position.
    if (trimmed.isEmpty()) {
        m_journal->addPlainLine(QStringLiteral("Пустой идентификатор"));
        return;
    }

    // The result is not checked here. DeviceFiles reports its own failures through its journal
    // callback.
    m_files->WriteDeviceFile(m, id);
    m_journal->LogRecord(m, message);
    m_tally->heard(trimmed);
    if (m_recorder)
        recordTraffic(m, trimmed);
}

void MessageIntake::recordTraffic(const TMobile& m, const QString& id)
{
    TrafficRow row;
    row.id_dev = id;
    row.receivedMs = QDateTime::currentMSecsSinceEpoch();
    row.cnt = m.MessageCounter;
    row.valid = RecordLog::validFix(m);
    row.sats = m.SatCount;
    row.gsm = m.GSMLevel;
    row.power = m.Power;
    row.ext_power = m.ExtPower;
    row.event = m.Event;
    // A bench has one or two families: the tag's text is kept from the record before.
    const QByteArrayView tag = m.SignType.bytes();
    // The tag is decoded again only when its bytes differ from the last record's, or on the first
    // record, when the cached text is still null.
    if (tag != QByteArrayView(m_lastTag) || m_lastTagText.isNull()) {
        m_lastTag = tag.toByteArray();
        m_lastTagText = CodePage(m_regional.codePage).decode(tag.data(), static_cast<int>(tag.size()));
        // A null decode is replaced by an empty but non-null string. Without this, the null check
        // above would force a fresh decode on every record with the same tag.
        if (m_lastTagText.isNull())
            m_lastTagText = QLatin1String("");
    }
    row.sign_type = m_lastTagText;
    m_recorder->add(std::move(row));
}
