#pragma once

#include <QByteArray>
#include <QString>

class TMobile;

// Where the intake writes its lines: the message journal on screen.
class RecordLog
{
public:
    virtual ~RecordLog() = default;
    // A line of its own (errors of the intake and of the device files).
    virtual void addPlainLine(const QString& text) = 0;
    // The line of a record taken from these bytes, subject to the journal's filter.
    virtual void LogRecord(const TMobile& m, const QByteArray& record) = 0;
};
