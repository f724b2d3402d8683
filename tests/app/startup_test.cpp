/*
 * Starts the main window through AppFixture under different settings files, database states and
 * prompt answers. It checks the status-bar panels, the visible tabs, the model list, the phase
 * buttons and the state of the pipe link that follow. Tests that loop over cases call SetUp and
 * TearDown themselves around each start, so each case gets its own start. onPrompt plays the
 * connection dialog and promptCalls counts how often it was reached. One test starts relay-sim so
 * that the link can actually connect.
 */
#include "app/appfixture.h"

#include "app/appversion.h"
#include "app/captionpanel.h"
#include "app/panelstatusbar.h"
#include "base/settings.h"
#include "bench/phaserun.h"
#include "bench/workstationengine.h"
#include "base/version.h"
#include "bench/rackgridmodel.h"
#include "common/testsupport.h"
#include "bench/workstationengine.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

using testsupport::readFileBytes;

namespace {

// The eight phase buttons, looked up by object name with control<QPushButton>; all of them are
// expected to be disabled right after start.
const char* const PhaseButtonNames[] = {"btNUStart", "btNUStop", "btLOStart", "btHIStop",
                                        "btHIStart", "btLOStop", "btNU2Start", "btNU2Stop"};

// Collects the combo box texts in order so that a test can compare the whole list at once; an
// empty box gives an empty list.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Collects only the tabs marked visible, since hidden pages stay in the tab widget; the result is
// the set of pages the operator can switch to.
QStringList visibleTabs(const QTabWidget* pages)
{
    QStringList tabs;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->isTabVisible(i))
            tabs << pages->tabText(i);
    return tabs;
}

} // namespace

TEST_F(AppFixture, DatabaseModeListsModelsAndShowsReportsPageFirst)
{
    struct Case
    {
        QStringList models;
        int selected;
    };
    // With three models the first one is selected (index 0); with none the combo box has no
    // current item (-1).
    for (const Case& c : {Case{{QStringLiteral("М-100"), QStringLiteral("Т-730"), QStringLiteral("Демо")}, 0},
                          Case{{}, -1}}) {
        SetUp();
        addModels(c.models);
        ASSERT_TRUE(start());
        // A zero count means the connection was made without reaching the connection dialog.
        EXPECT_EQ(promptCalls, 0);
        EXPECT_EQ(window->sb->panelText(0), QStringLiteral("Соединение с сервером"));
        EXPECT_EQ(window->sb->panelText(2), QStringLiteral("Подключились к БД ") + dm->databaseName());
        EXPECT_FALSE(dm->databaseName().isEmpty());
        EXPECT_EQ(itemTexts(window->cbModels), c.models);
        EXPECT_EQ(window->cbModels->currentIndex(), c.selected);
        // The reports page is current even though it is third among the visible tabs.
        EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet3);
        EXPECT_EQ(visibleTabs(window->PageControl1),
                  (QStringList{QStringLiteral("Тестирование"), QStringLiteral("Журнал сообщений"),
                               QStringLiteral("Отчеты по тестам")}));
        EXPECT_FALSE(window->btReport->isEnabled());
        for (const char* name : PhaseButtonNames)
            EXPECT_FALSE(control<QPushButton>(name)->isEnabled()) << name;
        // Nothing listens on the pipe here, so the engine keeps retrying the link and the timer
        // stays off.
        EXPECT_TRUE(window->engine()->linkRetrying());
        EXPECT_FALSE(window->TestTimer->isActive());
        // The grid has 11 rows by 4 columns right after start, before any stock is loaded.
        EXPECT_EQ(window->grid()->rowCount(), 11);
        EXPECT_EQ(window->grid()->columnCount(), 4);
        EXPECT_TRUE(window->headPanel->isVisibleTo(window.get()));
        EXPECT_FALSE(window->indPanel->isVisibleTo(window.get()));
        TearDown();
    }
}

TEST_F(AppFixture, ModelsKeepTheirDatabaseIds)
{
    addModels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    {
        TDM setup;
        // With the provider cleared, this setup opens the same database the window uses later, as
        // the list check after start shows.
        setup.setProvider(QString());
        ASSERT_TRUE(setup.open());
        QSqlQuery(setup.DB).exec(QStringLiteral("delete from models where name='B'"));
        setup.close();
    }
    ASSERT_TRUE(start());
    ASSERT_EQ(itemTexts(window->cbModels), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // The combo box keeps each model's database id as item data instead of renumbering, so C at
    // index 1 still carries 3 and no item carries the deleted B's 2.
    EXPECT_EQ(window->cbModels->findData(3), 1);
    EXPECT_EQ(window->cbModels->findData(2), -1);
}

TEST_F(AppFixture, NoBaseShowsOnlyTheJournal)
{
    struct Case
    {
        QByteArray ini;
        bool commandLine;
    };
    // Both ways of running without a database are tried: Nobase=1 in the ini, and the command-line
    // override while the ini says Nobase=0, where the override wins.
    for (const Case& c : {Case{"[DB]\r\nNobase=1\r\n", false}, Case{"[DB]\r\nNobase=0\r\n", true}}) {
        SetUp();
        writeIni(c.ini);
        TfMain::StartOverrides overrides;
        overrides.noBase = c.commandLine;
        ASSERT_TRUE(start(overrides));
        EXPECT_TRUE(Settings.NoBase);
        EXPECT_EQ(promptCalls, 0);
        EXPECT_EQ(window->sb->panelText(2), QStringLiteral("Работа без БД "));
        EXPECT_EQ(visibleTabs(window->PageControl1), QStringList{QStringLiteral("Журнал сообщений")});
        EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet2);
        EXPECT_EQ(window->cbModels->count(), 0);
        EXPECT_FALSE(dm->connected());
        // No database file is created in the home folder when running without a database.
        EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("orvek.db"))));
        // The pipe link still retries: running without a database does not stop the server
        // connection.
        EXPECT_TRUE(window->engine()->linkRetrying());
        TearDown();
    }
}

TEST_F(AppFixture, UnreachableDatabaseAndCancelEndsWithoutTouchingSettings)
{
    // A database file inside a folder that cannot exist: a plain file stands there.
    testsupport::writeFileBytes(homeFile(QStringLiteral("blocker")), "x");
    // The Provider key's value is itself a connection string, hence the doubled word; its Data
    // Source lies under a plain file, so opening it must fail.
    const QByteArray ini = "; site settings\r\n[DB]\r\nProvider=Provider=SQLite;Data Source=" +
                           homeFile(QStringLiteral("blocker/orvek.db")).toUtf8() +
                           "\r\nUser=operator\r\n[Server]\r\nPipeName=orvek\r\n";
    writeIni(ini);
    EXPECT_FALSE(start());
    // The prompt was reached once and its answer gave no connection, so start returns false.
    EXPECT_EQ(promptCalls, 1);
    EXPECT_FALSE(dm->connected());
    EXPECT_FALSE(window->engine()->linkRetrying());
    // The ini is compared byte for byte, comment line and CRLF endings included, so a failed start
    // must leave it unchanged.
    EXPECT_EQ(readFileBytes(homeFile(QStringLiteral("orvekm.ini"))), ini);
}

TEST_F(AppFixture, ConnectionMadeInTheDialogIsSavedWithoutPassword)
{
    testsupport::writeFileBytes(homeFile(QStringLiteral("blocker")), "x");
    writeIni("[DB]\r\nProvider=Provider=SQLite;Data Source=" + homeFile(QStringLiteral("blocker/orvek.db")).toUtf8()
             + "\r\nNobase=0\r\n[Server]\r\nPipeName=orvek\r\n");
    addModels({QStringLiteral("M1")});
    // Acts as the operator in the dialog: it changes the connection held by the TDM it is given
    // and returns whether that connection opens.
    onPrompt = [this](TDM& db) {
        // The operator types the folder of the program and the file name.
        db.setServerAndDatabase(QString(), QStringLiteral("orvek.db"));
        db.setUserName(QStringLiteral("tester"));
        db.setPassword(QStringLiteral("secret-word"));
        return db.open();
    };
    ASSERT_TRUE(start());
    EXPECT_EQ(promptCalls, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->sb->panelText(2), QStringLiteral("Подключились к БД ") + dm->databaseName());
    EXPECT_EQ(itemTexts(window->cbModels), QStringList{QStringLiteral("M1")});
    // The saved file must carry the new provider and user, keep the unrelated PipeName and Nobase
    // entries, drop the old blocked path and never contain the password.
    const QByteArray saved = readFileBytes(homeFile(QStringLiteral("orvekm.ini")));
    EXPECT_TRUE(saved.contains("Provider=" + dm->provider().toUtf8())) << saved.toStdString();
    EXPECT_FALSE(saved.contains("blocker")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("User=tester")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("PipeName=orvek")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Nobase=0")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("secret-word")) << saved.toStdString();
}

TEST_F(AppFixture, SettingsThatCannotBeWrittenAreReportedAndTheConnectionKept)
{
    testsupport::writeFileBytes(homeFile(QStringLiteral("blocker")), "x");
    writeIni("[DB]\r\nProvider=Provider=SQLite;Data Source=" + homeFile(QStringLiteral("blocker/orvek.db")).toUtf8()
             + "\r\n");
    onPrompt = [this](TDM& db) {
        db.setServerAndDatabase(QString(), QStringLiteral("orvek.db"));
        const bool made = db.open();
        // The settings file turns into something that cannot be written.
        QFile::remove(homeFile(QStringLiteral("orvekm.ini")));
        // A directory now stands at the ini's path, so saving the new connection cannot succeed.
        QDir().mkpath(homeFile(QStringLiteral("orvekm.ini")));
        return made;
    };
    ASSERT_TRUE(start());
    // Exactly one message is shown and it names the file, while the connection made in the prompt
    // stays open.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("orvekm.ini"))) << messages[0].toStdString();
    EXPECT_TRUE(dm->connected());
    EXPECT_EQ(window->sb->panelText(2), QStringLiteral("Подключились к БД ") + dm->databaseName());
}

TEST_F(AppFixture, DatabaseErrorStaysInPanelTwoUntilTheNextGoodWrite)
{
    addModels({QStringLiteral("M1")});
    ASSERT_TRUE(start());
    const QString connected = window->sb->panelText(2);
    // Renaming the table makes writes to PSI_TESTS fail while the connection itself stays good.
    ASSERT_TRUE(QSqlQuery(dm->DB).exec(QStringLiteral("alter table PSI_TESTS rename to PSI_TESTS_away")));
    // The phase's start is written by the engine, refused, and the phase runs on.
    PhaseRun* phases = window->engine()->phases();
    phases->start(1, 1);
    EXPECT_TRUE(phases->running());
    // Panel 2 shows the refusal as soon as start returns, with no wait for events.
    EXPECT_TRUE(window->sb->panelText(2).startsWith(QStringLiteral("Ошибка БД: "))) << window->sb->panelText(2).toStdString();
    ASSERT_TRUE(QSqlQuery(dm->DB).exec(QStringLiteral("alter table PSI_TESTS_away rename to PSI_TESTS")));
    // With the table back, writing the stop succeeds and panel 2 returns to exactly its earlier
    // connected text.
    phases->stop(1, 1);
    EXPECT_EQ(window->sb->panelText(2), connected);
}

TEST(AppVersion, PanelTextAndMissingVersion)
{
    EXPECT_EQ(GetVersionString(), QStringLiteral(ORVEK_VERSION));
    // An empty or blank version gives the placeholder, which keeps its leading and trailing
    // spaces, so after the label there are two spaces following the colon.
    EXPECT_EQ(versionText(QString()), QStringLiteral(" Нет информации о версии "));
    EXPECT_EQ(versionText(QStringLiteral("  ")), QStringLiteral(" Нет информации о версии "));
    EXPECT_EQ(QStringLiteral("Версия: ") + versionText(QString()), QStringLiteral("Версия:  Нет информации о версии "));
}

TEST_F(AppFixture, VersionPanel)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(window->sb->panelText(3), QStringLiteral("Версия: ") + QStringLiteral(ORVEK_VERSION));
}

TEST_F(AppFixture, ExitButtonAndFrameCloseBehaveTheSame)
{
    QTemporaryDir pipes;
    ASSERT_TRUE(pipes.isValid());
    QProcess relay;
    // One relay serves both cases: a 2x2 rack at rate 5, with its pipe in a temporary folder that
    // is removed when the test ends.
    relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                {QStringLiteral("--pipe"), QStringLiteral("orvek-close"), QStringLiteral("--dir"), pipes.path(),
                 QStringLiteral("--rows"), QStringLiteral("2"), QStringLiteral("--cols"), QStringLiteral("2"),
                 QStringLiteral("--rate"), QStringLiteral("5"), QStringLiteral("--quiet")});
    ASSERT_TRUE(relay.waitForStarted());
    for (bool byButton : {true, false}) {
        SetUp();
        writeIni("[Server]\r\nPipeName=orvek-close\r\nPipeDir=" + pipes.path().toUtf8() + "\r\n");
        ASSERT_TRUE(start());
        window->PageControl1->setCurrentWidget(window->TabSheet2);
        window->show();
        // The link must be up before closing, otherwise the later checks would pass without
        // proving that closing stopped anything.
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->engine()->linkConnected(); }, 20000)) << byButton;
        EXPECT_FALSE(window->engine()->linkRetrying());
        if (byButton)
            window->btExit->click();
        else
            EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible()) << byButton;
        // After either way of closing, the link is neither connected nor retrying, so the hidden
        // window does not reconnect.
        EXPECT_FALSE(window->engine()->linkConnected()) << byButton;
        EXPECT_FALSE(window->engine()->linkRetrying()) << byButton;
        TearDown();
    }
    relay.terminate();
    relay.waitForFinished();
}
