#pragma once

#include "bench/recordlog.h"

struct IntakeTake;

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <limits>
#include <optional>

class QCheckBox;
class QTextEdit;
class TMobile;
struct RegionalSettings;

// The message journal: one short-form line per record, black for a current
// valid position and red otherwise, limited by the zero-counter check box, and
// emptied before a record line once it holds more than 1000 lines. Plain lines
// (errors of the intake and of the device files) carry no colour of their own.
//
// Laying out a line of text costs far more than taking in a record, so lines
// wait in a queue and reach the text box together, in one edit, at most a few
// times a second and only while it is visible. The size rule works on the
// lines queued and shown alike, so a burst never lays out more than 1000 lines
// per batch and lines emptied away never reach the box at all.
class Journal final : public QObject, public RecordLog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Journal)

public:
    static constexpr int MaxLines = RecordLog::MaxLines;
    // Shortest time between two batches while lines keep coming.
    static constexpr int BatchIntervalMs = 1000;
    static constexpr int FirstIntervalMs = 100;
    static constexpr int HardLimit = RecordLog::HardLimit;

    // Log and cbZero stay owned by their window; regional lives as long as the journal.
    Journal(QTextEdit* Log, QCheckBox* cbZero, const RegionalSettings& regional, QObject* parent = nullptr);

    // Appends the text as a new line in the colour (Tahoma 8 pt).
    void AddToLog(const QString& text, const QColor& colour);
    // Appends a plain line in the attributes in effect at the end of the journal.
    void addPlainLine(const QString& text) override;
    // The record's journal line, subject to the filter and the size rule.
    void LogRecord(const TMobile& m);
    // The same for a record taken from these bytes: its text is made only if
    // the line is still in the journal when the box shows it.
    void LogRecord(const TMobile& m, const QByteArray& record) override;

    // The lines the intake thread gathered: the filter was applied as they
    // came, the size rule applies here as to any line. They show at once (the
    // engine hands them over a few times a second), in passes.
    void addIntakeLines(const IntakeTake& take);
    // Keeps the intake's filter in step with the zero-counter check box.
    void setFilterFollower(std::function<void(bool zeroOnly)> follower);

    // Lines in the journal now, queued ones included.
    int lineCount() const;
    // Bytes held by the lines waiting for the text box.
    qsizetype pendingBytes() const;
    // Puts the queued lines into the text box at once.
    void flush() { flushLines(std::numeric_limits<qsizetype>::max()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Line
    {
        QString text;
        QByteArray record;   // the record whose short form is the text, when not made yet
        std::optional<QColor> colour;
    };

    // Rule and filter; the colour of the line, or none when the record is not shown.
    std::optional<QColor> recordLine(const TMobile& m);
    // The size rule before a record line.
    void emptyBeforeRecord();

    // Lines laid out in one pass of the event loop at most, so that a batch
    // never holds the window for long.
    static constexpr qsizetype LinesPerPass = 250;

    void flushPass();
    void flushLines(qsizetype maxLines);
    void queue(Line line);
    void scheduleFlush();
    int shownLines() const;
    void followNewestLine();

    QTextEdit* m_log;
    QCheckBox* m_cbZero;
    const RegionalSettings& m_regional;
    QList<Line> m_pending;
    bool m_emptyFirst = false;
    qsizetype m_batchLeft = 0;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    int m_interval = FirstIntervalMs;
    bool m_following = true;
};
