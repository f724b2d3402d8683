#include "bench/ui/journal.h"

#include "bench/intakebatch.h"
#include "device/mobile.h"

#include <QCheckBox>
#include <QEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

const QColor RecordRed(255, 0, 0);

} // namespace

Journal::Journal(QTextEdit* Log, QCheckBox* cbZero, const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_log(Log), m_cbZero(cbZero), m_regional(regional)
{
    // The journal is appended to for the whole run: an undo history would only grow.
    m_log->document()->setUndoRedoEnabled(false);
    m_log->installEventFilter(this);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &Journal::flushPass);
    followNewestLine();
}

void Journal::followNewestLine()
{
    // The journal keeps its newest line in sight while the operator leaves the
    // scroll bar at the bottom; scrolled up, it stays where the operator looks.
    QScrollBar* bar = m_log->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_following = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_following)
            bar->setValue(maximum);
    });
}

int Journal::shownLines() const
{
    const QTextDocument* doc = m_log->document();
    return doc->isEmpty() ? 0 : doc->blockCount();
}

qsizetype Journal::pendingBytes() const
{
    qsizetype bytes = 0;
    for (const Line& line : m_pending)
        bytes += line.record.size() + line.text.size() * qsizetype(sizeof(QChar));
    return bytes;
}

int Journal::lineCount() const
{
    return (m_emptyFirst ? 0 : shownLines()) + static_cast<int>(m_pending.size());
}

void Journal::AddToLog(const QString& text, const QColor& colour)
{
    queue({text, {}, colour});
}

void Journal::addPlainLine(const QString& text)
{
    queue({text, {}, std::nullopt});
}

void Journal::emptyBeforeRecord()
{
    if (lineCount() > MaxLines) {
        m_pending.clear();
        m_emptyFirst = true;
    }
}

std::optional<QColor> Journal::recordLine(const TMobile& m)
{
    emptyBeforeRecord();
    if (!shows(m, m_cbZero->isChecked()))
        return std::nullopt;
    return validFix(m) ? QColor(Qt::black) : RecordRed;
}

void Journal::addIntakeLines(const IntakeTake& take)
{
    if (take.emptied) {
        m_pending.clear();
        m_emptyFirst = true;
    }
    for (const IntakeLine& line : take.lines) {
        switch (line.kind) {
        case IntakeLine::Kind::Plain:
            addPlainLine(line.text);
            break;
        case IntakeLine::Kind::Record:
            emptyBeforeRecord();
            queue({QString(), line.record, line.validFix ? QColor(Qt::black) : RecordRed});
            break;
        case IntakeLine::Kind::Hidden:
            emptyBeforeRecord();
            break;
        }
    }
    // The engine hands the intake's lines over a few times a second already:
    // they show at once, in passes, instead of in ever longer batches.
    if (m_batchLeft == 0 && (!m_pending.isEmpty() || m_emptyFirst))
        m_flushTimer.start(0);
}

void Journal::setFilterFollower(std::function<void(bool zeroOnly)> follower)
{
    follower(m_cbZero->isChecked());
    connect(m_cbZero, &QCheckBox::toggled, this, std::move(follower));
}

void Journal::LogRecord(const TMobile& m)
{
    if (const std::optional<QColor> colour = recordLine(m))
        AddToLog(m.Print(m_regional), *colour);
}

void Journal::LogRecord(const TMobile& m, const QByteArray& record)
{
    if (!TMobileRecord::fitsIn(record)) {
        LogRecord(m);
        return;
    }
    // Only the record's own bytes are kept: a message may be megabytes long, and
    // up to a thousand lines wait while the journal is out of sight.
    if (const std::optional<QColor> colour = recordLine(m))
        queue({QString(), record.left(MobileRecordSize), colour});
}

void Journal::queue(Line line)
{
    if (lineCount() >= HardLimit) {
        m_pending.clear();
        m_emptyFirst = true;
    }
    m_pending.append(std::move(line));
    scheduleFlush();
}

void Journal::scheduleFlush()
{
    if (m_flushTimer.isActive())
        return;
    // A line after a quiet spell shows at once; a burst is shown in batches,
    // close together at first and then at most once a BatchIntervalMs.
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : BatchIntervalMs;
    if (since >= m_interval + BatchIntervalMs)
        m_interval = FirstIntervalMs;
    else
        m_interval = std::min(2 * m_interval, BatchIntervalMs);
    m_flushTimer.start(static_cast<int>(std::max<qint64>(0, m_interval - since)));
}

void Journal::flushPass()
{
    if (!m_log->isVisible() && m_pending.size() <= MaxLines)
        return;
    // A batch is the lines queued when it starts; later ones wait for the next batch.
    if (m_batchLeft == 0) {
        m_batchLeft = m_pending.size();
        m_sinceFlush.start();
    }
    const qsizetype n = std::min(LinesPerPass, m_batchLeft);
    flushLines(n);
    m_batchLeft = std::min(m_batchLeft - n, m_pending.size());
    if (m_batchLeft > 0)
        m_flushTimer.start(0);
    else if (!m_pending.isEmpty())
        scheduleFlush();
}

void Journal::flushLines(qsizetype maxLines)
{
    m_flushTimer.stop();
    if (maxLines == std::numeric_limits<qsizetype>::max()) {
        m_batchLeft = 0;
        m_sinceFlush.start();
    }
    if (m_emptyFirst) {
        m_log->clear();
        m_emptyFirst = false;
    }
    if (m_pending.isEmpty())
        return;

    QTextDocument* doc = m_log->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // One edit: the new lines are laid out once, and the cursor never asks for
    // a line's position in between.
    cursor.beginEditBlock();
    QTextCharFormat format = cursor.charFormat();
    bool first = doc->isEmpty();
    const qsizetype count = std::min(maxLines, m_pending.size());
    for (qsizetype i = 0; i < count; ++i) {
        Line& line = m_pending[i];
        if (const std::optional<TMobileRecord> record = TMobileRecord::fromBytes(line.record)) {
            TMobile m;
            m.Init(*record);
            line.text = m.Print(m_regional);
        }
        // A plain line keeps the attributes in effect at the end of the text.
        if (line.colour) {
            format.setForeground(*line.colour);
            format.setFontFamilies({QStringLiteral("Tahoma")});
            format.setFontPointSize(8);
        }
        if (!first)
            cursor.insertBlock(cursor.blockFormat(), format);
        first = false;
        cursor.insertText(line.text, format);
    }
    cursor.endEditBlock();
    m_pending.remove(0, count);
}

bool Journal::eventFilter(QObject* watched, QEvent* event)
{
    // Lines that waited while the journal was out of sight come in when it shows.
    if (watched == m_log && event->type() == QEvent::Show && (!m_pending.isEmpty() || m_emptyFirst))
        m_flushTimer.start(0);
    return QObject::eventFilter(watched, event);
}
