#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class QCheckBox;
class QTextEdit;
class TMobile;
struct RegionalSettings;

// The message journal: one short-form line per record, black for a current
// valid position and red otherwise, limited by the zero-counter check box, and
// emptied before a record line once it holds more than 1000 lines. Plain lines
// (errors of the intake and of the device files) carry no colour of their own.
// Lines are appended at the end through one cursor; the document is never laid
// out again as a whole.
class TJournal final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJournal)

public:
    static constexpr int MaxLines = 1000;

    // Log and cbZero stay owned by their window; regional lives as long as the journal.
    TJournal(QTextEdit* Log, QCheckBox* cbZero, const RegionalSettings& regional, QObject* parent = nullptr);

    // Appends the text as a new line in the colour (Tahoma 8 pt).
    void AddToLog(const QString& text, const QColor& colour);
    // Appends a plain line in the attributes in effect at the end of the journal.
    void addPlainLine(const QString& text);
    // The record's journal line, subject to the filter and the size rule.
    void LogRecord(const TMobile& m);

    // Lines in the journal now.
    int lineCount() const;

private:
    void appendLine(const QString& text, const QColor* colour);

    QTextEdit* m_log;
    QCheckBox* m_cbZero;
    const RegionalSettings& m_regional;
};
