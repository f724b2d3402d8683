#pragma once

#include "base/regionalsettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>

class Workbook;

// Workbooks come from outside and the libraries that read them can be made to
// crash, hang or eat memory by a damaged file, so a workbook is read by a
// program of its own, orvek-workbook-reader, started beside the workstation.
// It reads worksheets 1 and 2 as the import does (from row 2: factory number
// in column 1, identifier in column 2, up to and including the first row
// without a factory number) and writes what it read on its standard output,
// one frame a line, fields separated by a tab, every field escaped (\\ \t \n \r):
//
//   orvek-workbook-reader 1     first line
//   sheet N                     worksheet N is read from here on
//   row ZN ID                   one row of the worksheet
//   fail REASON                 the workbook cannot be read, and why
//   end                         last line after a complete read
//
// WorkbookReader runs it, holds it to a time limit (the program itself holds
// to a memory limit) and turns whatever way it ends into a reason to show.
struct WorkbookRow
{
    int sheet = 0;
    QString zn;
    QString id;
};

namespace WorkbookFrames {

inline constexpr char Greeting[] = "orvek-workbook-reader 1";

QByteArray escape(const QString& text);
// False when the field holds an unknown escape.
bool unescape(QByteArrayView field, QString* text);

// The regional settings as the reader's arguments, and back.
QStringList regionalArguments(const RegionalSettings& regional);
// Takes the options it knows out of args; false with the reason on a bad value.
bool takeRegionalArguments(QStringList* args, RegionalSettings* regional, QString* error);

// The reader's work: reads the file and writes the frames to out. Returns the
// exit status (0 after "end", 1 after "fail").
int writeRows(const QString& fileName, const RegionalSettings& regional, std::FILE* out);
// The rows of one worksheet (numbered from 1) from row 2 up to and including
// the first without a factory number, after its "sheet" frame; the import
// stores them as they come.
void ImportSerialNumbers(const Workbook& book, int sheet, std::FILE* out);
// Writes a "fail" frame.
void writeFailure(const QString& reason, std::FILE* out);

} // namespace WorkbookFrames

class WorkbookReader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkbookReader)

public:
    static constexpr int DefaultTimeLimitMs = 60000;
    static constexpr int DefaultMemoryLimitMb = 1024;

    explicit WorkbookReader(const RegionalSettings& regional, QObject* parent = nullptr);
    ~WorkbookReader() override;

    // The program beside the running executable.
    static QString defaultProgram();
    void setProgram(const QString& program) { m_program = program; }
    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }
    // The reader's address-space limit; 0: none.
    void setMemoryLimitMb(int mb) { m_memoryLimitMb = mb; }

    // Starts reading; rowsRead follow, then finished, always once per start.
    void start(const QString& fileName);
    // Ends the reader; finished follows. Nothing more is needed from it.
    void stop();
    bool running() const { return m_running; }

signals:
    void rowsRead(const QList<WorkbookRow>& rows);
    // reason: empty when the workbook was read to its end; else why not (the
    // text after the file name of the message).
    void finished(const QString& reason);

private:
    void readOutput();
    void processEnded();
    void end(const QString& reason);

    RegionalSettings m_regional;
    QString m_program;
    int m_timeLimitMs = DefaultTimeLimitMs;
    int m_memoryLimitMb = DefaultMemoryLimitMb;
    QProcess* m_process = nullptr;
    QTimer m_timer;
    QByteArray m_buffer;
    bool m_running = false;
    bool m_greeted = false;
    bool m_ended = false;   // "end" seen
    int m_sheet = 0;
    QString m_reason;       // from a "fail" frame, a bad frame, the time limit or stop()
};
