/*
 * Drives the main window with synthetic key events. It checks the Tab order of the testing page in
 * both directions, the arrow keys inside the rack grid, and typed digits in a date of the
 * statistics period. The first test prepares the demo database before start and loads stock 1
 * through a chooser, so the grid and the unknown-devices list are filled.
 */
#include "app/appfixture.h"

#include "app/demo.h"
#include "app/stockactions.h"
#include "bench/ui/rackgridview.h"
#include "bench/ui/unknowndevicespanel.h"
#include "reports/ui/modelstats.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

// Presses a key on the widget that has the keyboard focus in the window.
void press(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    // The press goes to whatever has focus when it is sent. The release is sent to the focus as it
    // stands afterwards, because the press may have moved it, as Tab does.
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &up);
}

} // namespace

// Tab leaves the rack grid and the unknown-devices list (the arrows move
// inside them) and reaches every button of the testing page in order; Shift+Tab
// walks the same way back.
TEST_F(AppFixture, TabWalksTheTestingPageAndOutOfTheGrid)
{
    QStringList ids;
    QString error;
    {
        TDM setup;
        // The demo is prepared on a separate data module that is destroyed at the end of this
        // block, before the window starts; the stock number must be 1 because the chooser below
        // returns 1.
        ASSERT_EQ(Demo::prepareDatabase(setup, &ids, &error), 1) << error.toStdString();
    }
    ASSERT_TRUE(start());
    window->stockActions()->setChooser([] { return std::optional<int>(1); });
    window->btLoadTest->click();
    window->PageControl1->setCurrentWidget(window->TabSheet1);
    window->show();
    // The window is shown and activated so that focus changes and key events behave as they would
    // for an operator.
    QApplication::setActiveWindow(window.get());
    window->cbModels->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(window->focusWidget(), window->cbModels);

    const auto walk = [&](Qt::KeyboardModifiers modifiers) {
        QStringList names;
        // The walk stops when focus returns to cbModels. The limit of 80 steps ends a cycle that
        // never comes back to it.
        for (int step = 0; step < 80; ++step) {
            press(window.get(), modifiers ? Qt::Key_Backtab : Qt::Key_Tab, modifiers);
            if (window->focusWidget() == window->cbModels)
                break;
            names << (window->focusWidget() ? window->focusWidget()->objectName() : QString());
        }
        return names;
    };
    const QStringList forward = walk(Qt::NoModifier);
    const QStringList expected{QStringLiteral("sG"),         QStringLiteral("cbZero"),    QStringLiteral("btClearCnts"),
                               QStringLiteral("btNUStart"),  QStringLiteral("btLOStart"), QStringLiteral("btHIStart"),
                               QStringLiteral("btNU2Start"), QStringLiteral("lvUnknown"), QStringLiteral("btPlaceUnknown")};
    // The order is checked only from edSeed on; controls before it have no fixed position.
    qsizetype at = forward.indexOf(QStringLiteral("edSeed"));
    EXPECT_GE(at, 0) << forward.join(QLatin1Char(' ')).toStdString();
    for (const QString& name : expected) {
        const qsizetype next = forward.indexOf(name, at);
        EXPECT_GT(next, at) << name.toStdString() << " in " << forward.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(forward.count(name), 1) << name.toStdString();
        // max keeps the search position from moving back when a name is missing and indexOf
        // returned -1.
        at = std::max(at, next);
    }

    QStringList backward = walk(Qt::ShiftModifier);
    // Reversed, the Shift+Tab walk must equal the forward one. For example, a forward sG, cbZero
    // must read cbZero, sG going backward.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward)
        << forward.join(QLatin1Char(' ')).toStdString() << "\n" << backward.join(QLatin1Char(' ')).toStdString();

    // Inside the grid the arrows move the current cell and keep the focus there.
    window->sG->setFocus(Qt::TabFocusReason);
    window->sG->setCurrentIndex(window->sG->model()->index(0, 0));
    press(window.get(), Qt::Key_Right);
    EXPECT_EQ(window->focusWidget(), window->sG);
    EXPECT_EQ(window->sG->currentIndex().column(), 1);
}

// The period dates of the statistics take typed digits.
TEST_F(AppFixture, PeriodDatesTakeTypedDigits)
{
    ASSERT_TRUE(start());
    ModelStatsPage* stats = window->ModelStats;
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    window->show();
    QApplication::setActiveWindow(window.get());
    stats->cbPeriod->setChecked(true);
    QDateEdit* from = stats->edFrom;
    from->setDate(QDate(2026, 12, 1));
    from->setFocus(Qt::TabFocusReason);
    // With the day section selected first, the eight digits fill day, month and year in turn: 05,
    // 03, 2026 give 5 March 2026.
    from->setSelectedSection(QDateTimeEdit::DaySection);
    for (const QChar digit : QStringLiteral("05032026"))
        press(window.get(), Qt::Key_0 + digit.digitValue(), Qt::NoModifier, QString(digit));
    // Tab moves focus out of the editor before the date is read, so the typed text is taken in
    // first.
    press(window.get(), Qt::Key_Tab);
    EXPECT_EQ(from->date(), QDate(2026, 3, 5)) << from->text().toStdString();
}
