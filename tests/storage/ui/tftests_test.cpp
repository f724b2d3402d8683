/*
 * Tests the TfTests dialog over three stocks of one model holding one, two and three devices,
 * where only the middle stock has phases. The helpers read header titles in visual order and every
 * cell under a given title, so checks follow what the grids show rather than column positions. The
 * tests cover which lists follow the current stock, what the load and exit actions return, and the
 * confirmation and outcome of deleting. They also check how dates are formatted and sized under
 * different regional settings.
 */
#include "common/testsupport.h"
#include "storage/ui/tftests.h"
#include "storagefixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <tuple>

namespace {

class TfTestsTest : public StorageTest
{
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        const int model = dm->addModel(QStringLiteral("M1"));
        // Device names follow S<i>-D<c>, giving the stock's position and the device's column. For
        // example, S1-D2 is the second device of stocks[1].
        for (int i = 0; i < 3; ++i) {
            stocks << dm->AddStock(model, 2, i + 1);
            for (int c = 1; c <= i + 1; ++c)
                dm->AddDevice(stocks.last(), QStringLiteral("S%1-D%2").arg(i).arg(c), 1, c);
        }
        // Only stocks[1] gets phases. The tests find the phase of type 3 in the first row of
        // CRDBGrid3 and the open one last.
        dm->AddPSITest(1, stocks[1]);
        dm->AddPSITest(3, stocks[1]);
        dm->FinishPSITest(stocks[1], 3);
    }

    // Texts of the visible columns in their visual order.
    static QStringList titles(QTableView* view)
    {
        QStringList list;
        const QHeaderView* header = view->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            // Sections may be moved, so each visual position is mapped to its model column before
            // its title is read.
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                list << view->model()->headerData(logical, Qt::Horizontal).toString();
        }
        return list;
    }

    static QStringList column(QTableView* view, const QString& title)
    {
        QStringList list;
        QAbstractItemModel* model = view->model();
        // Every column with the title contributes all its rows. A missing title gives an empty
        // list, and a repeated one concatenates.
        for (int c = 0; c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() != title)
                continue;
            for (int r = 0; r < model->rowCount(); ++r)
                list << model->index(r, c).data().toString();
        }
        return list;
    }

    QList<int> stocks;
};

} // namespace

TEST_F(TfTestsTest, ListsFollowTheCurrentStock)
{
    TfTests form(*dm);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Тесты ПСИ"));
    EXPECT_EQ(titles(form.DG), (QStringList{"ИД", "Модель", "Начало", "Столбцов", "Строк"}));
    EXPECT_EQ(titles(form.CRDBGrid2), (QStringList{"Идентификатор", "Строка", "Столбец"}));
    EXPECT_EQ(titles(form.CRDBGrid3), (QStringList{"ТИП", "НАЧАЛО", "КОНЕЦ"}));

    // Newest stock first, its devices below.
    EXPECT_EQ(column(form.DG, QStringLiteral("ИД")),
              (QStringList{QString::number(stocks[2]), QString::number(stocks[1]), QString::number(stocks[0])}));
    // Row 0 holds stocks[2], the newest, so its three devices are listed and, having no phases, it
    // leaves CRDBGrid3 empty.
    EXPECT_EQ(column(form.CRDBGrid2, QStringLiteral("Идентификатор")), (QStringList{"S2-D1", "S2-D2", "S2-D3"}));
    EXPECT_TRUE(column(form.CRDBGrid3, QStringLiteral("ТИП")).isEmpty());

    // Moving in the stock list re-reads both lower lists.
    form.DG->setCurrentIndex(form.DG->model()->index(1, 0));
    EXPECT_EQ(column(form.CRDBGrid2, QStringLiteral("Идентификатор")), (QStringList{"S1-D1", "S1-D2"}));
    const QStringList types = column(form.CRDBGrid3, QStringLiteral("ТИП"));
    EXPECT_EQ(types, (QStringList{"Повышенная температура", "Нормальные условия"}));
    // The open phase has no end.
    EXPECT_TRUE(column(form.CRDBGrid3, QStringLiteral("КОНЕЦ")).last().isEmpty());

    // Row 2 is the oldest stock, stocks[0], with its single device.
    form.DG->setCurrentIndex(form.DG->model()->index(2, 0));
    EXPECT_EQ(column(form.CRDBGrid2, QStringLiteral("Идентификатор")), (QStringList{"S0-D1"}));
}

TEST_F(TfTestsTest, LoadTakesTheCurrentStockAndExitTakesNothing)
{
    {
        // The braces destroy this form before the next one is built.
        TfTests form(*dm);
        form.DG->setCurrentIndex(form.DG->model()->index(1, 0));
        // Action1 accepts the dialog with TestNo set to the current stock's id, which is stocks[1]
        // at row 1.
        form.Action1->trigger();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.TestNo, stocks[1]);
        // Closing lets go of the lists.
        EXPECT_EQ(form.DG->model(), nullptr);
        EXPECT_EQ(form.CRDBGrid2->model(), nullptr);
    }
    TfTests form(*dm);
    // Action3 rejects and leaves TestNo at 0.
    form.Action3->trigger();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.TestNo, 0);
}

TEST_F(StorageTest, LoadFromAnEmptyListDoesNothing)
{
    // This fixture adds no stocks, so nothing is current and loading neither accepts nor sets
    // TestNo.
    TfTests form(*dm);
    bool accepted = false;
    QObject::connect(&form, &QDialog::accepted, [&] { accepted = true; });
    form.Action1->trigger();
    EXPECT_FALSE(accepted);
    EXPECT_EQ(form.TestNo, 0);
}

TEST_F(TfTestsTest, DeleteAsksFirst)
{
    TfTests form(*dm);
    form.show();
    // The real question box: answer No.
    QString asked;
    QString title;
    QStringList buttons;
    // The question box runs its own event loop while trigger blocks. A zero-delay timer therefore
    // fires inside that loop and can inspect and answer the box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = box->text();
        title = box->windowTitle();
        // Mnemonic ampersands are stripped so the button texts compare as they are displayed.
        for (auto which : {QMessageBox::Yes, QMessageBox::No})
            buttons << box->button(which)->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::No)->click();
    });
    form.Action2->trigger();
    EXPECT_EQ(asked, QStringLiteral("Вы действительно хотите удалить тест?"));
    EXPECT_EQ(title, QStringLiteral("Внимание!"));
    // Qt's own buttons speak the workstation's language.
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
    // Answering No leaves all three stocks in place.
    EXPECT_EQ(count(QStringLiteral("PSI_stock")), 3);

    // Yes: the current stock goes with its devices; the list starts again at the newest.
    int asks = 0;
    // From here the question goes through the given function, which counts the asks and answers
    // yes without showing a box.
    form.setConfirm([&](QWidget*) {
        ++asks;
        return true;
    });
    form.DG->setCurrentIndex(form.DG->model()->index(1, 0));
    form.Action2->trigger();
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(count(QStringLiteral("PSI_stock"), QStringLiteral("id=%1").arg(stocks[1])), 0);
    EXPECT_EQ(column(form.DG, QStringLiteral("ИД")),
              (QStringList{QString::number(stocks[2]), QString::number(stocks[0])}));
    // After the delete the current row is back at 0, the newest stock, and its devices are listed.
    EXPECT_EQ(form.DG->currentIndex().row(), 0);
    EXPECT_EQ(column(form.CRDBGrid2, QStringLiteral("Идентификатор")), (QStringList{"S2-D1", "S2-D2", "S2-D3"}));
}

TEST_F(TfTestsTest, FailedDeleteShowsTheServerText)
{
    // The trigger makes every delete from PSI_stock abort with its message, so the form's delete
    // fails with that text.
    exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON PSI_stock BEGIN SELECT RAISE(ABORT, 'выборка в работе'); END"));
    TfTests form(*dm);
    form.setConfirm([](QWidget*) { return true; });
    testsupport::OperatorMessages operatorMessages;
    // Texts shown to the operator are collected here for as long as operatorMessages lives.
    QStringList& shown = operatorMessages.texts;
    form.Action2->trigger();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("выборка в работе"))) << shown[0].toStdString();
    // The failed delete leaves all three stocks listed.
    EXPECT_EQ(column(form.DG, QStringLiteral("ИД")).size(), 3);
}

// Dates in the lists read as the regional settings write them, with the time,
// whatever the toolkit's own locale would make of them.
TEST_F(TfTestsTest, DatesFollowTheRegionalSettings)
{
    // Stock and phase times get known values with a single-digit hour, which the expected texts
    // show without a leading zero.
    exec(QStringLiteral("UPDATE PSI_stock SET dt='2026-12-13 01:59:13.000' WHERE id=%1").arg(stocks[1]));
    exec(QStringLiteral("UPDATE PSI_TESTS SET dtstart='2026-12-13 01:59:13.000', dtend='2026-12-13 14:05:00.000' "
                        "WHERE idstock=%1 AND test_type=3").arg(stocks[1]));
    // A copy of the Russian settings with a two-digit-year short date separated by slashes.
    RegionalSettings slashes = RegionalSettings::russian();
    slashes.shortDateFormat = QStringLiteral("dd/MM/yy");
    slashes.dateSeparator = QLatin1Char('/');
    const struct
    {
        RegionalSettings regional;
        const char* start;
        const char* end;
    } cases[] = {
        {RegionalSettings::russian(), "13.12.2026 1:59:13", "13.12.2026 14:05:00"},
        {slashes, "13/12/26 1:59:13", "13/12/26 14:05:00"},
    };
    for (const auto& c : cases) {
        TfTests form(*dm, nullptr, c.regional);
        const QStringList ids = column(form.DG, QStringLiteral("ИД"));
        // The row of stocks[1] is looked up by its id rather than assumed.
        const int row = int(ids.indexOf(QString::number(stocks[1])));
        ASSERT_GE(row, 0);
        form.DG->setCurrentIndex(form.DG->model()->index(row, 0));
        // The text each grid draws for a cell of the given column title.
        auto shown = [](QTableView* view, const QString& title, int row = 0) {
            QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                if (model->headerData(column, Qt::Horizontal).toString() != title)
                    continue;
                const QModelIndex cell = model->index(row, column);
                auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(cell));
                // The delegate is asked with an English locale, so a matching text must come from
                // the regional settings. Without a styled delegate the result is empty and the
                // comparison fails.
                return delegate ? delegate->displayText(cell.data(), QLocale(QLocale::English))
                                : QString();
            }
            return QString();
        };
        EXPECT_EQ(shown(form.DG, QStringLiteral("Начало"), row), QString::fromUtf8(c.start));
        EXPECT_EQ(shown(form.CRDBGrid3, QStringLiteral("НАЧАЛО")), QString::fromUtf8(c.start));
        EXPECT_EQ(shown(form.CRDBGrid3, QStringLiteral("КОНЕЦ")), QString::fromUtf8(c.end));
        // Cells that hold no date pass through unchanged.
        EXPECT_EQ(shown(form.DG, QStringLiteral("Строк"), row), QStringLiteral("2"));
        // Wide enough for the whole text, time included, and never narrower than laid out.
        for (auto [view, title, width] : {std::tuple{form.DG, "Начало", 112}, std::tuple{form.CRDBGrid3, "НАЧАЛО", 142}}) {
            int logical = 0;
            while (logical < view->model()->columnCount()
                   && view->model()->headerData(logical, Qt::Horizontal).toString() != QString::fromUtf8(title))
                ++logical;
            const int text = view->fontMetrics().horizontalAdvance(QString::fromUtf8(c.start));
            // Each column must be at least its laid-out width, 112 or 142, and at least as wide as
            // the start text in the view's font.
            EXPECT_GE(view->columnWidth(logical), std::max(width, text)) << title;
        }
    }
}
