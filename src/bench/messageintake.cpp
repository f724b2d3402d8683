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

MessageIntake::MessageIntake(RecordLog* journal, DeviceFiles* files, RackGridModel* grid,
                               const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_journal(journal), m_files(files), m_grid(grid), m_regional(regional)
{
}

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
    const QString trimmed = RackGridModel::trimmedId(id);
    // A blank identifier names no file and no rack position.
    if (trimmed.isEmpty()) {
        m_journal->addPlainLine(QStringLiteral("Пустой идентификатор"));
        return;
    }

    m_files->WriteDeviceFile(m);
    m_journal->LogRecord(m, message);
    if (const GridCell cell = m_grid->FindDevice(trimmed); cell.found())
        m_grid->count(cell.row, cell.col);
    else
        emit deviceNotInGrid(trimmed);

    if (m_recorder) {
        TrafficRow row;
        row.id_dev = trimmed;
        row.receivedMs = QDateTime::currentMSecsSinceEpoch();
        row.cnt = m.MessageCounter;
        row.valid = m.Valid && !m.NavigationOld;
        row.sats = m.SatCount;
        row.gsm = m.GSMLevel;
        row.power = m.Power;
        row.ext_power = m.ExtPower;
        row.event = m.Event;
        // A bench has one or two families: the tag's text is kept from the record before.
        const QByteArrayView tag = m.SignType.bytes();
        if (tag != QByteArrayView(m_lastTag) || m_lastTagText.isNull()) {
            m_lastTag = tag.toByteArray();
            m_lastTagText = CodePage(m_regional.codePage).decode(tag.data(), static_cast<int>(tag.size()));
            if (m_lastTagText.isNull())
                m_lastTagText = QLatin1String("");
        }
        row.sign_type = m_lastTagText;
        m_recorder->add(std::move(row));
    }
}
