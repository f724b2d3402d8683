#include "app/appfixture.h"

#include "app/captionpanel.h"
#include "app/demo.h"
#include "app/stockactions.h"
#include "base/operatormessage.h"
#include "bench/phaserun.h"
#include "bench/rackgridmodel.h"
#include "bench/workstationengine.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>

// A phase belongs to the stock it started on: neither a load on the reports
// page, nor the end of the program unasked, nor a later start loses it.
namespace {

// Answers the operator's questions and keeps their texts.
class Questions final
{
public:
    explicit Questions(OperatorMessage::Answer answer)
        : m_previous(OperatorMessage::setQuestion([this, answer](const QString& text, bool) {
              asked << text;
              return answer;
          }))
    {
    }
    ~Questions() { OperatorMessage::setQuestion(m_previous); }
    Questions(const Questions&) = delete;
    Questions& operator=(const Questions&) = delete;

    QStringList asked;

private:
    OperatorMessage::Question m_previous;
};

class PhaseIntegrity : public AppFixture
{
protected:
    // Stock 1 of the demonstration (4 x 5) and an empty stock 2; stock 1 is
    // loaded and its phase НУ started, with counts in two cells.
    void startPhaseOfStockOne()
    {
        QString error;
        {
            TDM setup;
            ASSERT_EQ(Demo::prepareDatabase(setup, &ids, &error), 1) << error.toStdString();
            ASSERT_TRUE(setup.connected() || setup.open()) << setup.lastError().toStdString();
            ASSERT_EQ(setup.AddStock(setup.addModel(QStringLiteral("T-2")), 2, 2), 2);
        }
        ASSERT_TRUE(start());
        window->show();
        choose(1);
        window->btLoadTest->click();
        ASSERT_EQ(window->Stock.TestNo, 1);
        window->btNUStart->click();
        ASSERT_TRUE(window->engine()->phases()->running());
        for (int i = 0; i < 3; ++i)
            window->grid()->count(0, 0);
        window->grid()->count(3, 4);
    }

    void choose(int stock)
    {
        window->stockActions()->setChooser([stock] { return std::optional<int>(stock); });
    }

    int runs(const QString& where)
    {
        QSqlQuery q(dm->DB);
        return q.exec(QStringLiteral("select count(*) from PSI_TESTS where ") + where) && q.next() ? q.value(0).toInt()
                                                                                             : -1;
    }
    int openRunsOfStockOne() { return runs(QStringLiteral("idstock=1 and test_type=1 and dtend is null")); }
    int closedRunsOfStockOne() { return runs(QStringLiteral("idstock=1 and test_type=1 and dtend is not null")); }

    QStringList ids;
};

} // namespace

TEST_F(PhaseIntegrity, ReportsLoadDuringAPhaseChoosesTheReportsStockOnly)
{
    startPhaseOfStockOne();
    const QString caption = window->Label11->text();

    choose(2);
    window->btLoadReportTest->click();
    EXPECT_EQ(window->stockActions()->reportContext().ReportTest, 2);
    EXPECT_TRUE(window->testPanel->text().startsWith(QStringLiteral("Выборка № 2 "))) << window->testPanel->text().toStdString();
    EXPECT_TRUE(window->btReport->isEnabled());
    // The stock under test stays as it was.
    EXPECT_EQ(window->Stock.TestNo, 1);
    EXPECT_EQ(window->Label11->text(), caption);
    EXPECT_EQ(window->grid()->cellText(0, 0), ids.first());
    EXPECT_EQ(window->grid()->cellText(3, 4), ids.last());
    EXPECT_EQ(window->grid()->cellCount(0, 0), 3);
    EXPECT_EQ(window->grid()->cellCount(3, 4), 1);
    EXPECT_TRUE(window->TestTimer->isActive());
    EXPECT_TRUE(window->btNUStop->isEnabled());
    EXPECT_FALSE(window->btNUStart->isEnabled());
    EXPECT_EQ(openRunsOfStockOne(), 1);

    // "Конец" ends the run of stock 1, and nothing was recorded for stock 2.
    window->btNUStop->click();
    EXPECT_EQ(openRunsOfStockOne(), 0);
    EXPECT_EQ(closedRunsOfStockOne(), 1);
    EXPECT_EQ(runs(QStringLiteral("idstock=2")), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PhaseIntegrity, ExitDuringAPhaseAsksAndDoesAsAnswered)
{
    using Answer = OperatorMessage::Answer;
    const struct
    {
        Answer answer;
        bool closed;
        int open;     // runs of stock 1 left open
        int ended;
    } cases[] = {
        {Answer::Yes, true, 0, 1},
        {Answer::No, true, 1, 0},
        {Answer::Cancel, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        TearDown();
        SetUp();
        startPhaseOfStockOne();
        Questions questions(c.answer);
        window->btExit->click();
        ASSERT_EQ(questions.asked.size(), 1);
        EXPECT_TRUE(questions.asked.first().contains(QStringLiteral("выборка № 1"))) << questions.asked.first().toStdString();
        EXPECT_EQ(window->isVisible(), !c.closed);
        EXPECT_EQ(openRunsOfStockOne(), c.open);
        EXPECT_EQ(closedRunsOfStockOne(), c.ended);
        EXPECT_EQ(window->engine()->phases()->running(), c.open == 1);
        if (!c.closed) {
            // Stayed: the phase goes on, and ends on its stock as usual.
            EXPECT_TRUE(window->TestTimer->isActive());
            window->btNUStop->click();
            EXPECT_EQ(closedRunsOfStockOne(), 1);
        }
    }
}

// A run left open by an exit is told at the next load of its stock, which
// offers to end it.
TEST_F(PhaseIntegrity, LoadingAStockWithARunLeftOpenOffersToEndIt)
{
    startPhaseOfStockOne();
    {
        Questions leave(OperatorMessage::Answer::No);
        window->close();
    }
    window.reset();
    ASSERT_EQ(openRunsOfStockOne(), 1);

    ASSERT_TRUE(start());
    choose(1);
    {
        Questions keep(OperatorMessage::Answer::No);
        window->btLoadTest->click();
        ASSERT_EQ(keep.asked.size(), 1);
        EXPECT_TRUE(keep.asked.first().startsWith(QStringLiteral("Выборка № 1: не закончен"))) << keep.asked.first().toStdString();
        EXPECT_EQ(openRunsOfStockOne(), 1);
    }
    {
        Questions end(OperatorMessage::Answer::Yes);
        window->btLoadTest->click();
        EXPECT_EQ(end.asked.size(), 1);
        EXPECT_EQ(openRunsOfStockOne(), 0);
        EXPECT_EQ(closedRunsOfStockOne(), 1);
        // Ended, it is not asked about again.
        window->btLoadTest->click();
        EXPECT_EQ(end.asked.size(), 1);
    }
}
