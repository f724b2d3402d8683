/*
 * Checks the main window against its designed form. Each named control must exist and show its
 * caption. It also checks the title, size and report tabs, the colours and fonts of the header and
 * test panels, the four status-bar panels, the timer intervals, the import dialog's filters and
 * the ranges of the spin boxes. The last test fills a 5 by 6 rack with 15-digit ids at a 1366 by
 * 768 screen. Every column must show whole, with no horizontal scroll bar, and a long model name
 * must not widen the left panel. captionOf reads only buttons, labels and line edits, so controls
 * of other kinds are only required to exist.
 */
#include "app/appfixture.h"

#include "app/captionpanel.h"
#include "app/panelstatusbar.h"
#include "bench/rackgridmodel.h"
#include "bench/relayconnection.h"
#include "bench/ui/rackgridview.h"
#include "bench/workstationengine.h"
#include "link/pipeclient.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QScrollBar>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <climits>

namespace {

// A control's object name and the caption it must show; an empty caption marks the search edits,
// which start blank.
struct Captioned
{
    const char* name;
    QString caption;
};

QString captionOf(const QObject* object)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(object))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(object))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(object))
        return edit->text();
    // Any other kind of object yields a marker that no expected caption equals, so a control of an
    // unexpected kind fails the comparison.
    return QStringLiteral("<no caption>");
}

} // namespace

TEST_F(AppFixture, EveryControlCarriesItsNameAndCaption)
{
    ASSERT_TRUE(start());
    const Captioned controls[] = {
        {"headPanel", QStringLiteral("ЗАО \"КБ ORVEK\"")},
        {"indPanel", QStringLiteral("ЗАО \"КБ ORVEK\"")},
        {"lbTime", QStringLiteral("Время теста:")},
        {"lbTestName", QStringLiteral("Загружен тест")},
        {"edSeed", QStringLiteral("11111")},
        {"btPlaceAll", QStringLiteral("Расставить")},
        {"btClear", QStringLiteral("Очистить")},
        {"btSaveTest", QStringLiteral("Сохранить тест")},
        {"btLoadTest", QStringLiteral("Загрузить тест")},
        {"BitBtn1", QStringLiteral("Загрузить серийные номера")},
        {"Label11", QStringLiteral("Тест не сохранен")},
        {"btClearCnts", QStringLiteral("Сброс счетчиков")},
        {"btNUStart", QStringLiteral("Начало")},
        {"btNUStop", QStringLiteral("Конец")},
        {"btLOStart", QStringLiteral("Начало")},
        {"btHIStop", QStringLiteral("Конец")},
        {"btHIStart", QStringLiteral("Начало")},
        {"btLOStop", QStringLiteral("Конец")},
        {"btNU2Start", QStringLiteral("Начало")},
        {"btNU2Stop", QStringLiteral("Конец")},
        {"cbZero", QStringLiteral("Показывать в журнале только сообщения с нулевым номером ( для T-730x)")},
        {"btLoadReportTest", QStringLiteral("Загрузить тест")},
        {"btReport", QStringLiteral("Вывести отчет")},
        {"edZN", QString()},
        {"BitBtn2", QStringLiteral("Найти по заводскому №")},
        {"edID", QString()},
        {"BitBtn3", QStringLiteral("Найти по  id")},
        {"Button1", QStringLiteral("Отчеты")},
        {"btExit", QStringLiteral("Выход")},
    };
    for (const Captioned& c : controls) {
        const QObject* object = window->findChild<QObject*>(QString::fromLatin1(c.name));
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(captionOf(object), c.caption) << c.name;
    }
    // These controls carry no caption to compare, so only their presence under these names is
    // checked.
    for (const char* name : {"PageControl1", "TabSheet1", "TabSheet2", "TabSheet3", "sb", "cbModels", "edRows",
                             "edCols", "sG", "Log", "testPanel", "PageControl2", "W", "WD", "WT", "SpeedButton1",
                             "DBGrid1", "Panel1", "od2"})
        EXPECT_NE(window->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    // The relay's client runs on the engine's intake thread, outside the window.
    ASSERT_NE(window->engine()->relayClient(), nullptr);
    EXPECT_EQ(window->engine()->relayClient()->objectName(), QStringLiteral("PipeClient"));

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvek ПСИ"));
    EXPECT_EQ(window->size(), QSize(1048, 554));
    EXPECT_EQ(window->PageControl2->currentIndex(), 0);
    const QStringList reportTabs{QStringLiteral("Общая информация"), QStringLiteral("Детально"),
                                 QStringLiteral("Превышение трафика"), QStringLiteral("Статистика по моделям")};
    for (int i = 0; i < reportTabs.size(); ++i)
        EXPECT_EQ(window->PageControl2->tabText(i), reportTabs[i]);
}

TEST_F(AppFixture, BandsPanelsTimersAndDialogAsDesigned)
{
    ASSERT_TRUE(start());
    // The journal page keeps the report panes, and with them the browser engine, unshown.
    window->PageControl1->setCurrentWidget(window->TabSheet2);
    window->show();
    // Events are run once so that the shown window lays itself out before any height or width is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->headPanel->height(), 63);
    EXPECT_EQ(window->headPanel->color(), QColor(255, 251, 240));
    EXPECT_EQ(window->headPanel->captionColor(), QColor(0, 0, 128));
    EXPECT_TRUE(window->headPanel->font().bold());
    EXPECT_EQ(window->headPanel->font().pointSize(), 12);
    EXPECT_EQ(window->indPanel->color(), QColor(160, 160, 164));
    EXPECT_EQ(window->indPanel->captionColor(), QColor(255, 251, 240));
    EXPECT_EQ(window->testPanel->height(), 41);
    EXPECT_TRUE(window->testPanel->font().bold());
    EXPECT_EQ(window->Label11->font().pointSize(), 10);
    EXPECT_TRUE(window->Label11->font().bold());
    EXPECT_TRUE(window->cbZero->font().bold());
    EXPECT_FALSE(window->cbZero->isChecked());

    ASSERT_EQ(window->sb->panelCount(), 4);
    // Each panel at least its width and, when the window has room, as wide as its text.
    const int widths[] = {200, 150, 150, 150};
    // Each panel must be at least its designed width and at least as wide as its text needs.
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(window->sb->panel(i)->width(), widths[i]) << i;
        EXPECT_GE(window->sb->panel(i)->width(), window->sb->panel(i)->sizeHint().width()) << i;
        // The panel shows its text with whitespace runs collapsed and trimmed, so a text holding a
        // line break shows on one line.
        EXPECT_EQ(window->sb->panel(i)->text(), window->sb->panelText(i).simplified()) << i;
    }
    // The first three panels must be exactly the larger of their designed width and their text's
    // width; a panel designed at 200 whose text needs 230 is 230 wide. The fourth is held only to
    // the minimums checked above.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window->sb->panel(i)->width(), std::max(widths[i], window->sb->panel(i)->sizeHint().width())) << i;

    ASSERT_NE(window->engine()->relayConnection(), nullptr);
    // Both the relay connection's timer and the test timer tick once a second.
    EXPECT_EQ(window->engine()->relayConnection()->TimerConn()->interval(), 1000);
    EXPECT_EQ(window->TestTimer->interval(), 1000);
    EXPECT_EQ(window->od2->nameFilters(),
              (QStringList{QStringLiteral("Excel files (*.xls)"), QStringLiteral("Excel files (*.xlsx)")}));
    for (QSpinBox* spin : {window->edRows, window->edCols}) {
        EXPECT_EQ(spin->value(), 0);
        // The row and column spin boxes accept the whole int range and limit nothing themselves.
        EXPECT_EQ(spin->minimum(), INT_MIN);
        EXPECT_EQ(spin->maximum(), INT_MAX);
    }
    EXPECT_EQ(window->Log->lineWrapMode(), QTextEdit::NoWrap);
}

// At 1366 x 768 every column of a rack of five rows and six columns of
// 15-digit identifiers shows whole, without scrolling, and a long model name
// does not widen the left panel. The picture is kept for a person to look at.
TEST_F(AppFixture, ARackOfSixColumnsFitsA1366By768Screen)
{
    const QString longName = QStringLiteral("Трекер ORVEK T-730 ГЛОНАСС/GPS исполнение 2");
    addModels({QStringLiteral("T-7"), longName});
    ASSERT_TRUE(start());
    window->PageControl1->setCurrentWidget(window->TabSheet1);
    window->resize(1366, 768 - 30);   // the screen less the window's title bar
    window->show();
    QCoreApplication::processEvents();
    // The combo box's width is noted before the long model name is selected, to compare with
    // afterwards.
    const int leftWidth = window->cbModels->width();
    window->cbModels->setCurrentIndex(window->cbModels->findText(longName));
    window->edRows->setValue(5);
    window->edCols->setValue(6);
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 6; ++col)
            window->grid()->setCellText(row, col, QStringLiteral("86123004%1%2").arg(row).arg(col, 6, 10, QLatin1Char('0')));
    window->grid()->count(0, 5);
    // Waiting on a condition that is never true simply runs events for 200 ms, so the layout
    // settles before it is measured.
    testsupport::waitUntil([] { return false; }, 200);

    EXPECT_EQ(window->cbModels->width(), leftWidth);
    EXPECT_EQ(window->cbModels->toolTip(), longName);
    RackGridView* rack = window->sG;
    EXPECT_FALSE(rack->horizontalScrollBar()->isVisible());
    const QFontMetrics metrics(rack->cellFont());
    // The cell font must stay at 7 points or more while the columns are made to fit.
    EXPECT_GE(rack->cellFont().pointSizeF(), 7.0);
    for (int col = 0; col < 6; ++col) {
        const QRect cell = rack->visualRect(rack->model()->index(0, col));
        EXPECT_TRUE(rack->viewport()->rect().contains(cell)) << col;
        // Each cell must be at least 5 pixels wider than its id's text.
        EXPECT_GE(cell.width(), metrics.horizontalAdvance(window->grid()->cellText(0, col)) + 5) << col;
    }
    // The picture is saved to ORVEK_SCREENSHOT_DIR when that is set, and otherwise to the system's
    // temporary folder.
    const QString folder = qEnvironmentVariable("ORVEK_SCREENSHOT_DIR", QDir::tempPath());
    window->grab().save(QDir(folder).filePath(QStringLiteral("rack-1366x768.png")));
}
