#include "storage/pgserver.h"

#include "app/mainwindow.h"
#include "app/panelstatusbar.h"
#include "base/programfolder.h"
#include "base/settings.h"
#include "common/testsupport.h"
#include "databasecheck.h"
#include "storage/datamodule.h"
#include "storage/traffic/trafficspool.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

// The window, in this process, started on settings whose database cannot be
// opened; the operator chooses the other provider in "Соединение", and the
// traffic of that run is recorded where the chosen provider keeps it (the
// server is the test command's cluster).
namespace {

const QString PipeName = QStringLiteral("orvek-provider-switch");
constexpr int Records = 40;   // relay-sim: 2 x 2 devices, then it ends
constexpr int ClosedPort = 19341;   // nothing listens there

// The operator's choice in the dialog; empty fields keep what the dialog offers.
struct Choice
{
    QString provider;   // the dialog's provider data: SQLite or PostgreSQL
    QString server;
    QString database;
    QString user;
    QString password;
};

// Waits for the connection dialog, then does what the operator does: picks the
// provider, types the fields and presses "Соединить". A dialog still open after
// that (the connection failed) is cancelled with its error kept.
class DialogOperator
{
public:
    explicit DialogOperator(Choice choice)
        : m_choice(std::move(choice))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { act(); });
        m_timer.start();
    }

    QString shownProvider;   // what the dialog showed first
    QString error;

private:
    void act()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("CD"))
            return;
        m_timer.stop();
        auto* provider = dialog->findChild<QComboBox*>(QStringLiteral("cbProvider"));
        shownProvider = provider->currentData().toString();
        provider->setCurrentIndex(provider->findData(m_choice.provider));
        emit provider->activated(provider->currentIndex());
        const std::pair<const char*, QString> typed[] = {{"edServer", m_choice.server},
                                                         {"edDatabase", m_choice.database},
                                                         {"edUser", m_choice.user},
                                                         {"edPassword", m_choice.password}};
        for (const auto& [name, text] : typed)
            if (!text.isEmpty())
                dialog->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
        dialog->findChild<QPushButton*>(QStringLiteral("btConnect"))->click();
        if (dialog->isVisible()) {
            error = dialog->findChild<QLabel*>(QStringLiteral("lbError"))->text();
            dialog->reject();
        }
    }

    Choice m_choice;
    QTimer m_timer;
};

class ProviderSwitch : public PgTest
{
};

} // namespace

TEST_F(ProviderSwitch, TrafficIsRecordedWhereTheProviderChosenInTheDialogKeepsIt)
{
    const PgServer& pg = PgServer::instance();
    {
        TDM schema;
        schema.setProvider(pg.provider(database));
        schema.setUserName(pg.user);
        schema.setPassword(pg.password);
        schema.setSchemaUpgrade(true);
        ASSERT_TRUE(schema.open()) << schema.lastError().toStdString();
    }
    // The server as another client sees it; gone before the database is dropped.
    const QString checkConnection = QStringLiteral("provider-switch-check");
    const auto dropCheck = qScopeGuard([&] { QSqlDatabase::removeDatabase(checkConnection); });
    QSqlDatabase check = pg.connect(database, checkConnection);
    const auto serverScalar = [&](const QString& sql) {
        QSqlQuery query(check);
        return query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
    };

    const Choice embeddedOffered{QStringLiteral("SQLite"), {}, {}, {}, {}};
    const QByteArray unreachableServer =
        QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,%1;Initial Catalog=orvek").arg(ClosedPort).toUtf8();
    const struct
    {
        const char* name;
        QByteArray iniDb;   // [DB] of the settings: a database that cannot be opened
        QString shown;      // the provider the dialog shows first
        Choice choice;
        Backend backend;
    } cases[] = {   // the server's case last: until then its database holds no traffic
        {"unreachable server to the embedded database", "Provider=" + unreachableServer + "\r\nRecordTraffic=1",
         QStringLiteral("PostgreSQL"), embeddedOffered, Backend::Sqlite},
        // Without the key, recording follows the provider: off for the server named, on for the file chosen.
        {"unreachable server to the embedded database, recording by provider", "Provider=" + unreachableServer,
         QStringLiteral("PostgreSQL"), embeddedOffered, Backend::Sqlite},
        {"unopenable embedded database to the server",
         "Provider=Provider=SQLite;Data Source=blocker/orvek.db\r\nRecordTraffic=1",
         QStringLiteral("SQLite"),
         {QStringLiteral("PostgreSQL"), pg.host + QLatin1Char(',') + QString::number(pg.port), database, pg.user,
          pg.password},
         Backend::Postgres},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ProgramFolder::set(home.path());
        Settings = TSettings{};
        testsupport::OperatorMessages messages;
        // A plain file stands where the folder of an embedded database in the settings would be.
        testsupport::writeFileBytes(home.filePath(QStringLiteral("blocker")), "x");
        testsupport::writeFileBytes(home.filePath(QStringLiteral("orvekm.ini")),
                                    "[DB]\r\n" + c.iniDb + "\r\n[Server]\r\nPipeName=" + PipeName.toUtf8()
                                        + "\r\nPipeDir=" + home.path().toUtf8() + "\r\n");
        const QString embeddedFile = home.filePath(QStringLiteral("orvek.db"));   // the dialog's offer

        TDM dm;
        auto window = std::make_unique<TfMain>(dm);
        DialogOperator op(c.choice);
        ASSERT_TRUE(window->FormCreate()) << op.error.toStdString();
        EXPECT_EQ(op.shownProvider, c.shown);
        ASSERT_EQ(dm.backend(), c.backend);
        window->show();
        const QString connected = QStringLiteral("Подключились к БД ") + dm.databaseName();
        EXPECT_EQ(window->sb->panelText(2).toStdString(), connected.toStdString());

        // The relay starts once the recorder is in place, so every record counts.
        QProcess relay;
        relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                    {QStringLiteral("--pipe"), PipeName, QStringLiteral("--dir"), home.path(), QStringLiteral("--rows"),
                     QStringLiteral("2"), QStringLiteral("--cols"), QStringLiteral("2"), QStringLiteral("--rate"),
                     QStringLiteral("50"), QStringLiteral("--count"), QString::number(Records), QStringLiteral("--quiet")});
        ASSERT_TRUE(relay.waitForStarted());
        const auto stored = [&](const QString& sql) {
            return c.backend == Backend::Sqlite ? scalarOfFile(embeddedFile, sql) : serverScalar(sql);
        };
        const QString countRows = QStringLiteral("select count(*) from PSI_TRAFFIC");
        const bool all = testsupport::waitUntil([&] { return stored(countRows) >= Records; }, 60000);
        EXPECT_EQ(window->sb->panelText(2).toStdString(), connected.toStdString());
        window->close();
        window.reset();
        relay.waitForFinished(10000);
        ASSERT_TRUE(all) << stored(countRows) << " rows stored";

        EXPECT_EQ(stored(countRows), Records);
        EXPECT_EQ(stored(QStringLiteral("select count(distinct id_dev) from PSI_TRAFFIC")), 4);
        if (c.backend == Backend::Sqlite) {
            // Nothing took the server's road.
            EXPECT_FALSE(QFileInfo::exists(home.filePath(QString::fromLatin1(TrafficSpool::DefaultFileName))));
            EXPECT_EQ(serverScalar(countRows), 0);
        } else {
            // Nor the embedded one's.
            EXPECT_FALSE(QFileInfo::exists(embeddedFile));
        }
        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('\n')).toStdString();
    }
}
