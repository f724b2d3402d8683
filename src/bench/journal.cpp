/*
 * Appends lines at the end of a text edit: coloured record lines through AddToLog, and plain lines
 * that inherit the format at the end of the text. LogRecord applies the size rule first and then
 * the zero-counter filter. A record that is filtered out can therefore still empty the journal.
 */
#include "bench/journal.h"

#include "device/mobile.h"

#include <QCheckBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

const QColor RecordRed(255, 0, 0);

} // namespace

TJournal::TJournal(QTextEdit* Log, QCheckBox* cbZero, const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_log(Log), m_cbZero(cbZero), m_regional(regional)
{
    // The journal is appended to for the whole run: an undo history would only grow.
    m_log->document()->setUndoRedoEnabled(false);
}

int TJournal::lineCount() const
{
    const QTextDocument* doc = m_log->document();
    // An empty QTextDocument still has one block, so without this check it would count as one
    // line.
    return doc->isEmpty() ? 0 : doc->blockCount();
}

void TJournal::appendLine(const QString& text, const QColor* colour)
{
    QTextDocument* doc = m_log->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The character format at the end of the text is what a plain line inherits.
    QTextCharFormat format = cursor.charFormat();
    if (colour) {
        format.setForeground(*colour);
        format.setFontFamilies({QStringLiteral("Tahoma")});
        format.setFontPointSize(8);
    }
    // The first line goes into the document's existing empty block, so the journal never starts
    // with a blank line.
    if (!doc->isEmpty())
        cursor.insertBlock(cursor.blockFormat(), format);
    cursor.insertText(text, format);
}

void TJournal::AddToLog(const QString& text, const QColor& colour)
{
    appendLine(text, &colour);
}

void TJournal::addPlainLine(const QString& text)
{
    appendLine(text, nullptr);
}

void TJournal::LogRecord(const TMobile& m)
{
    if (lineCount() > MaxLines)
        m_log->clear();
    // A zero counter is always shown. Any other counter is hidden when the box is checked, and a
    // negative one is hidden even when it is not.
    if (m.MessageCounter != 0 && (m_cbZero->isChecked() || m.MessageCounter < 0))
        return;
    const QColor colour = (m.Valid && !m.NavigationOld) ? QColor(Qt::black) : RecordRed;
    AddToLog(m.Print(m_regional), colour);
}
