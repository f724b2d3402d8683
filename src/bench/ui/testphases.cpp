/*
 * Binds the phase start and stop buttons, found by object name, into a global table, and drives
 * the on-screen band for a PhaseRun. Starting a phase disables every phase button except that
 * phase's stop button, colours and shows the indicator panel, hides the head panel, and then
 * starts the run. Stopping a phase reverses these steps. Each tick of the run's timer rewrites the
 * elapsed-time label. BindPhaseButtons has to run before enabling or disabling can reach any
 * button; entries it leaves empty are skipped everywhere.
 */
#include "bench/ui/testphases.h"

#include "base/datetime.h"
#include "base/regionalsettings.h"
#include "bench/phasetable.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

// Filled by BindPhaseButtons; the guarded pointers turn null once their button is destroyed, so
// every use checks them first.
std::array<PhaseButtonPair, 5> PhaseButtons;

namespace {

void setPhaseButtonsEnabled(bool enabled)
{
    // Walks PhaseTable rather than the array, so only phases listed there are touched.
    for (const PhaseRow& row : PhaseTable) {
        const int p = row.phase;
        if (PhaseButtons[p].Start)
            PhaseButtons[p].Start->setEnabled(enabled);
        if (PhaseButtons[p].Stop)
            PhaseButtons[p].Stop->setEnabled(enabled);
    }
}

// A duration in the long time format, hours counted on past 24.
QString durationText(qint64 seconds, const QString& format)
{
    // Hours are not wrapped at 24: 90061 seconds gives hours 25, minutes 1, secs 1.
    const qint64 hours = seconds / 3600;
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        // The run counts repeats of one character: "HH" pads to two digits, "H" does not, and a
        // run longer than two still pads only to two.
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        const char16_t u = c.unicode();
        // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
        // format.
        if (u == '\'' || u == '"') {
            const qsizetype end = format.indexOf(c, i + 1);
            out += format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        // For a format such as "h:mm:ss tt" and 90061 seconds, this gives "25:01:01 ", and
        // trimmed() drops the space the dropped marker leaves.
        if (u == 'H' || u == 'h')
            out += QString::number(hours).rightJustified(run >= 2 ? 2 : 1, QLatin1Char('0'));
        else if (u == 'm')
            out += QString::number(minutes).rightJustified(run >= 2 ? 2 : 1, QLatin1Char('0'));
        else if (u == 's')
            out += QString::number(secs).rightJustified(run >= 2 ? 2 : 1, QLatin1Char('0'));
        else if (u == 't')
            ; // no morning or afternoon in a duration
        else
            out += QString(run, c);
        // Every branch advances by the whole run, so a separator run such as "::" is copied once
        // as a block.
        i += run;
    }
    return out.trimmed();
}

} // namespace

void BindPhaseButtons(QWidget* root)
{
    for (const PhaseRow& row : PhaseTable) {
        // findChild gives null when no button carries that name, leaving that entry empty.
        PhaseButtons[row.phase].Start = root->findChild<QAbstractButton*>(QLatin1String(row.startName));
        PhaseButtons[row.phase].Stop = root->findChild<QAbstractButton*>(QLatin1String(row.stopName));
    }
}

void DisablePhaseButtons()
{
    setPhaseButtonsEnabled(false);
}

void EnablePhaseButtons()
{
    setPhaseButtonsEnabled(true);
}

QString TestPhases::PhaseText(int phase)
{
    const PhaseRow* row = phaseRow(phase);
    return row ? QString::fromUtf8(row->bandText) : QString();
}

QColor TestPhases::PhaseColour(int phase)
{
    const PhaseRow* row = phaseRow(phase);
    return row ? QColor::fromRgb(row->rgb) : QColor();
}

TestPhases::TestPhases(const Band& band, RackGridModel* grid, IPhaseDatabase* database,
                         const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_band(band), m_ownRun(std::make_unique<PhaseRun>(grid, database)), m_run(m_ownRun.get()),
      m_regional(regional)
{
    // Both constructors make the same connections through showRun.
    showRun();
}

TestPhases::TestPhases(const Band& band, PhaseRun* run, const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_band(band), m_run(run), m_regional(regional)
{
    showRun();
}

TestPhases::~TestPhases() = default;

void TestPhases::showRun()
{
    // Timer ticks refresh the label, and the run's start and stop signals are re-emitted as this
    // object's own.
    connect(m_run->timer(), &QTimer::timeout, this, &TestPhases::TestTimerTimer);
    connect(m_run, &PhaseRun::started, this, &TestPhases::phaseStarted);
    connect(m_run, &PhaseRun::stopped, this, &TestPhases::phaseStopped);
}

void TestPhases::StartPhase(int p, const QString& text, const QColor& colour, int testNo)
{
    // A phase with no table row returns before any widget or the run changes, so PhaseButtons is
    // never indexed by it.
    if (!phaseRow(p))
        return;
    // Disabling everything and then enabling only this phase's Stop leaves the operator one
    // action.
    DisablePhaseButtons();
    if (PhaseButtons[p].Stop)
        PhaseButtons[p].Stop->setEnabled(true);

    if (m_band.indCaption)
        m_band.indCaption->setText(QStringLiteral("Идет ") + text);
    if (m_band.indPanel) {
        QPalette palette = m_band.indPanel->palette();
        palette.setColor(QPalette::Window, colour);
        m_band.indPanel->setPalette(palette);
        m_band.indPanel->setAutoFillBackground(true);
        m_band.indPanel->show();
    }
    if (m_band.headPanel)
        m_band.headPanel->hide();
    m_run->start(p, testNo);
}

void TestPhases::StopPhase(int stock, int p)
{
    // Every phase button comes back on, whatever p is.
    EnablePhaseButtons();
    if (m_band.indPanel)
        m_band.indPanel->hide();
    if (m_band.headPanel)
        m_band.headPanel->show();
    m_run->stop(stock, p);
}

void TestPhases::TestTimerTimer()
{
    // A start time later than now gives 0 instead of a negative time.
    const qint64 seconds = std::max<qint64>(0, m_run->timeStart().secsTo(QDateTime::currentDateTime()));
    if (m_band.lbTime)
        m_band.lbTime->setText(elapsedText(seconds, m_regional));
}

QString TestPhases::elapsedText(qint64 seconds, const RegionalSettings& regional)
{
    QString time;
    if (seconds < 24 * 3600) {
        // Under a day the seconds fit in a QTime, so the regional long time format applies as
        // written: 3661 seconds with "HH:mm:ss" gives "01:01:01".
        const QTime t = QTime(0, 0).addSecs(static_cast<int>(seconds));
        time = DateTimeText::formatWindows(regional.longTimeFormat, QDateTime(QDate(1899, 12, 30), t));
    } else {
        // From 86400 seconds on, a time of day would wrap, so the duration formatter counts the
        // hours on instead.
        time = durationText(seconds, regional.longTimeFormat);
    }
    return QStringLiteral("Время теста: ") + time;
}
