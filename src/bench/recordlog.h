#pragma once

#include <QByteArray>
#include <QString>

class TMobile;

// Where the intake writes its lines: the message journal on screen, or the
// batch the intake thread gathers for it.
class RecordLog
{
public:
    // The journal is emptied before a record line once it holds more than this.
    static constexpr int MaxLines = 1000;
    // Plain lines alone never empty the journal; past this many it is emptied anyway.
    static constexpr int HardLimit = 100 * MaxLines;

    virtual ~RecordLog() = default;
    // A line of its own (errors of the intake and of the device files).
    virtual void addPlainLine(const QString& text) = 0;
    // The line of a record taken from these bytes, subject to the journal's filter.
    virtual void LogRecord(const TMobile& m, const QByteArray& record) = 0;

    // The journal's filter: with zeroOnly (the zero-counter check box) only
    // records numbered 0 are shown, without it every record but those with a
    // negative number.
    static bool shows(const TMobile& m, bool zeroOnly);
    // A record line is black for a current valid position, red otherwise.
    static bool validFix(const TMobile& m);
};
