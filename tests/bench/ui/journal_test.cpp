/*
 * Tests Journal, which writes into a QTextEdit: which record lines the cbZero filter shows, their
 * colours and font, and when the journal is emptied. It also covers lines queued while the box is
 * hidden, scroll following, and batches gathered by IntakeBatch. The fixture helpers flush before
 * reading the document, because lineCount already counts lines that are not yet in it.
 */
#include "bench/ui/journal.h"

#include "bench/intakebatch.h"

#include "base/regionalsettings.h"
#include "bench/benchsupport.h"
#include "common/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

struct JournalFixture : ::testing::Test
{
    RegionalSettings regional = RegionalSettings::russian();
    QTextEdit Log;
    QCheckBox cbZero;
    Journal journal{&Log, &cbZero, regional};

    // Takes the foreground colour of the first fragment of the given block.
    QColor lineColour(int line)
    {
        journal.flush();
        const QTextBlock block = Log.document()->findBlockByNumber(line);
        return block.begin().fragment().charFormat().foreground().color();
    }
    QString lineText(int line)
    {
        journal.flush();
        return Log.document()->findBlockByNumber(line).text();
    }
};

TEST_F(JournalFixture, FilterAndColourOfRecordLines)
{
    // In the table, counter -1 is never shown; with zeroOnly, only counter 0 is shown. Invalid or
    // old records are shown in red. For example, {5, true, ...} is hidden, and {0, true, false,
    // true} is shown in red.
    struct Case { int counter; bool zeroOnly; bool valid; bool old; bool shown; QColor colour; };
    const Case cases[] = {
        {0, false, true, false, true, Qt::black},
        {5, false, true, false, true, Qt::black},
        {0, true, true, false, true, Qt::black},
        {5, true, true, false, false, {}},
        {-1, false, true, false, false, {}},
        {-1, true, true, false, false, {}},
        {3, false, false, false, true, QColor(255, 0, 0)},
        {3, false, true, true, true, QColor(255, 0, 0)},
        {0, true, false, true, true, QColor(255, 0, 0)},
    };
    for (const Case& c : cases) {
        Log.clear();
        cbZero.setChecked(c.zeroOnly);
        const TMobile m = benchsupport::makeMobile(QStringLiteral("356000000000001"), c.counter, c.valid, c.old);
        journal.LogRecord(m);
        SCOPED_TRACE(testing::Message() << "counter " << c.counter << " zeroOnly " << c.zeroOnly);
        // Checked before flush: lineCount already includes lines still queued.
        ASSERT_EQ(journal.lineCount(), c.shown ? 1 : 0);
        journal.flush();
        if (c.shown) {
            EXPECT_EQ(lineText(0), m.Print(regional));
            EXPECT_EQ(lineColour(0), c.colour);
            const QTextCharFormat format = Log.document()->firstBlock().begin().fragment().charFormat();
            // Record lines use an 8 point Tahoma font.
            EXPECT_EQ(format.fontPointSize(), 8);
            EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Tahoma")});
        }
    }
}

// A record empties the journal first only when more than 1000 lines are there. At 1000 lines the
// record makes 1001, and the plain line makes 1002. The record after that finds 1002 lines and
// leaves just itself.
TEST_F(JournalFixture, EmptiedBeforeARecordOnceOverAThousandLines)
{
    const TMobile shown = benchsupport::makeMobile(QStringLiteral("1"), 0);
    const TMobile hidden = benchsupport::makeMobile(QStringLiteral("2"), -1);
    for (int i = 0; i < 1000; ++i)
        journal.LogRecord(shown);
    EXPECT_EQ(journal.lineCount(), 1000);
    journal.LogRecord(shown);
    EXPECT_EQ(journal.lineCount(), 1001);

    // Plain lines never empty it.
    journal.addPlainLine(QStringLiteral("Пустой идентификатор"));
    EXPECT_EQ(journal.lineCount(), 1002);
    EXPECT_EQ(lineText(1001), QStringLiteral("Пустой идентификатор"));

    journal.LogRecord(shown);
    EXPECT_EQ(journal.lineCount(), 1);
    EXPECT_EQ(lineText(0), shown.Print(regional));

    // With the earlier line, this makes 1002 lines; the hidden record still empties the journal,
    // then shows nothing.
    for (int i = 0; i < 1001; ++i)
        journal.addPlainLine(QStringLiteral("x"));
    journal.LogRecord(hidden);
    EXPECT_EQ(journal.lineCount(), 0);
}

TEST_F(JournalFixture, AddToLogAppendsLinesInTheirColours)
{
    // Lines keep the colour they were given, and a plain line sits between them in order.
    journal.AddToLog(QStringLiteral("first"), Qt::blue);
    journal.addPlainLine(QStringLiteral("plain"));
    journal.AddToLog(QStringLiteral("third"), QColor(255, 0, 0));
    journal.flush();
    EXPECT_EQ(Log.toPlainText(), QStringLiteral("first\nplain\nthird"));
    EXPECT_EQ(lineColour(0), QColor(Qt::blue));
    EXPECT_EQ(lineColour(2), QColor(255, 0, 0));
}

// While the box is hidden, lines are queued but already counted; once it is shown, the event loop
// brings them in.
TEST_F(JournalFixture, QueuedLinesReachTheBoxOnceItShows)
{
    journal.addPlainLine(QStringLiteral("while hidden"));
    EXPECT_EQ(journal.lineCount(), 1);
    Log.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return Log.toPlainText() == QStringLiteral("while hidden"); }));

    // A burst: only what the size rule keeps is ever laid out.
    for (int i = 0; i < 2500; ++i)
        journal.LogRecord(benchsupport::makeMobile(QString::number(i), 0));
    // Emptied before records 1000 and 2001 (the first line was there already).
    ASSERT_TRUE(testsupport::waitUntil([&] { return Log.document()->blockCount() == 499; }));
    // The surviving 499 lines run from record 2001 to record 2499.
    EXPECT_EQ(lineText(0), benchsupport::makeMobile(QStringLiteral("2001"), 0).Print(regional));
}

// Plain lines alone empty the journal only past HardLimit, unlike the 1002 plain-mixed lines kept
// above.
TEST_F(JournalFixture, PlainLinesAloneAreBoundedToo)
{
    for (int i = 0; i < Journal::HardLimit; ++i)
        journal.addPlainLine(QStringLiteral("Размер потока меньше размера структуры 632"));
    EXPECT_EQ(journal.lineCount(), Journal::HardLimit);
    journal.addPlainLine(QStringLiteral("last"));
    EXPECT_EQ(journal.lineCount(), 1);
    EXPECT_EQ(lineText(0), QStringLiteral("last"));
}

} // namespace

namespace {

// The journal on screen keeps its newest line in sight unless the operator
// has scrolled up to read; back at the bottom, it follows again.
TEST_F(JournalFixture, FollowsTheNewestLineUnlessScrolledUp)
{
    // A short box, so that 60 lines overflow and the scroll bar gets a range.
    Log.resize(400, 120);
    Log.show();
    QScrollBar* bar = Log.verticalScrollBar();
    auto addLines = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            journal.AddToLog(QStringLiteral("строка %1").arg(i), Qt::black);
        journal.flush();
        // Lets layout update the scroll bar's range before the checks.
        QApplication::processEvents();
    };
    addLines(0, 60);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    addLines(60, 20);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolling away from the bottom stops following: new lines leave the value where the operator
    // put it.
    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    addLines(80, 20);
    EXPECT_EQ(bar->value(), reading);
    EXPECT_LT(bar->value(), bar->maximum());

    bar->setValue(bar->maximum());
    addLines(100, 20);
    EXPECT_EQ(bar->value(), bar->maximum());
}

} // namespace

// Lines the intake thread gathered show as the same lines given to the
// journal one by one: filter, colours, order and the size rule.
TEST_F(JournalFixture, IntakeLinesShowAsLinesGivenOneByOne)
{
    // The reference journal, fed one line at a time, that the batched path must match.
    QTextEdit directLog;
    QCheckBox directZero;
    Journal direct{&directLog, &directZero, regional};
    IntakeBatch batch({});
    // Keeps the batch's zero-only filter in step with the checkbox, so both journals filter alike.
    journal.setFilterFollower([&batch](bool zeroOnly) { batch.setZeroOnly(zeroOnly); });
    const QString id = QStringLiteral("356000000000001");
    auto feed = [&](int counter, bool valid) {
        const TMobile m = benchsupport::makeMobile(id, counter, valid);
        const QByteArray record = benchsupport::makeRecord(id, counter, valid);
        direct.LogRecord(m, record);
        batch.LogRecord(m, record);
    };
    for (bool zeroOnly : {false, true}) {
        cbZero.setChecked(zeroOnly);
        directZero.setChecked(zeroOnly);
        direct.addPlainLine(QStringLiteral("Пустой идентификатор"));
        batch.addPlainLine(QStringLiteral("Пустой идентификатор"));
        for (int counter : {0, 5, -1, 0, 7})
            feed(counter, counter != 5);
        journal.addIntakeLines(batch.take());
        direct.flush();
        journal.flush();
        ASSERT_EQ(Log.toPlainText(), directLog.toPlainText()) << zeroOnly;
        for (int line = 0; line < journal.lineCount(); ++line)
            EXPECT_EQ(lineColour(line), directLog.document()->findBlockByNumber(line).begin().fragment().charFormat().foreground().color())
                << zeroOnly << " line " << line;
    }
    cbZero.setChecked(false);
    directZero.setChecked(false);
    // A burst larger than the journal holds, with counters 1 through MaxLines+500 in one batch.
    for (int i = 0; i < Journal::MaxLines + 500; ++i)
        feed(i + 1, true);
    journal.addIntakeLines(batch.take());
    journal.flush();
    // The journal was emptied on the way and ends with the newest record; where
    // a burst of more than it holds was cut may differ by the lines shown before.
    EXPECT_GT(journal.lineCount(), 0);
    EXPECT_LE(journal.lineCount(), Journal::MaxLines + 1);
    EXPECT_EQ(lineText(journal.lineCount() - 1),
              benchsupport::makeMobile(id, Journal::MaxLines + 500).Print(regional));
    // Shown counters are consecutive and end at MaxLines+500, so with n lines the first is
    // MaxLines+500-n+1.
    EXPECT_EQ(lineText(0), benchsupport::makeMobile(id, Journal::MaxLines + 500 - journal.lineCount() + 1).Print(regional));
}

// The engine hands the intake's lines over a few times a second: each hand-over
// shows in the next turn of the event loop, not in ever longer batches.
TEST_F(JournalFixture, IntakeLinesShowAtEveryHandOver)
{
    // Shown, so that each hand-over reaches the box through the event loop.
    Log.show();
    IntakeBatch batch({});
    for (int take = 0; take < 5; ++take) {
        const QString line = QStringLiteral("передача %1").arg(take);
        batch.addPlainLine(line);
        journal.addIntakeLines(batch.take());
        // Three turns of the loop per hand-over; the newest line must already be at the end of the
        // text.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        EXPECT_TRUE(Log.toPlainText().endsWith(line)) << take;
    }
}
