/*
 * Runs the data module against a live PostgreSQL server reached through PgServer. Each test points
 * the program folder at a fresh temporary directory and builds modules from a provider string and
 * credentials. It uses init, which opens with schema upgrade enabled, to create the schema that
 * plain opens only check. scalar runs ad hoc SQL on a module's connection to read back who is
 * logged in and what the schema holds. The tests cover logging in, the schema version check, and
 * switching between the server and an embedded file, both directly and through the connection
 * dialog.
 */
#include "pgserver.h"

#include "base/programfolder.h"
#include "storage/ui/connectiondialog.h"
#include "storage/datamodule.h"
#include "storage/postgres/pgschema.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

class PgConnectionTest : public PgTest
{
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // A skipped test returns before the program folder is set.
        if (IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        // Any embedded file a module makes lands in this folder, which the tests inspect and which
        // is removed with the temporary directory.
        ProgramFolder::set(dir.path());
    }

    // A data module with the connection values of the settings.
    std::unique_ptr<TDM> module(const QString& provider, const QString& user = PgServer::instance().user,
                                const QString& password = PgServer::instance().password, bool winAuth = false)
    {
        // Each call makes a fresh, unopened module that the caller owns. By default it logs in as
        // PgServer's user with its password.
        auto dm = std::make_unique<TDM>();
        dm->setProvider(provider);
        dm->setUserName(user);
        dm->setPassword(password);
        dm->setWinAuth(winAuth);
        return dm;
    }

    bool init()
    {
        auto dm = module(PgServer::instance().provider(database));
        // Only a module with schema upgrade enabled creates or updates the schema. The workstation
        // test shows a plain open refusing a database that has not been initialized.
        dm->setSchemaUpgrade(true);
        const bool ok = dm->open();
        EXPECT_TRUE(ok) << dm->lastError().toStdString();
        return ok;
    }

    QVariant scalar(TDM& dm, const QString& sql)
    {
        QSqlQuery query(dm.DB);
        // A failing statement is recorded as a non-fatal failure with its SQL and error text, and
        // the test goes on.
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        // Yields the first column of the first row, or an invalid QVariant when the statement
        // returns no rows, as DDL does.
        return query.next() ? query.value(0) : QVariant();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PgConnectionTest, LogsInAsTheSettingsSay)
{
    ASSERT_TRUE(init());
    PgServer& server = PgServer::instance();
    // A password may hold every character that a connection string or the
    // client library's own syntax treats specially.
    const QString role = database + QStringLiteral("_user");
    const QString secret = QStringLiteral("a;b=c 'd\" e\\f");
    {
        auto admin = module(server.provider(database));
        ASSERT_TRUE(admin->open()) << admin->lastError().toStdString();
        QString quoted = secret;
        // Single quotes are doubled for the SQL literal, so 'd becomes ''d. Otherwise the role and
        // the secret go into the statement exactly as they are.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        scalar(*admin, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, quoted));
        // Granting after init covers the tables the schema created, so the new role can read them.
        scalar(*admin, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role));
    }
    const QString withPort = server.provider(database);
    const QString withoutPort = QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=%2")
                                    .arg(server.host, database);
    // Each case either opens and must report loggedInAs as current_user, or fails with an error
    // text containing error. The wrong password is the secret cut at its first space, so only the
    // whole secret authenticates. With winAuth set, the login is the server's osUser, not the
    // given user sa.
    const struct
    {
        const char* what;
        QString provider;
        QString user;
        QString password;
        bool winAuth;
        QString loggedInAs;   // empty: the opening fails
        const char* error;
    } cases[] = {
        {"socket folder and port", withPort, role, secret, false, role, ""},
        {"default port", withoutPort, role, secret, false, role, ""},
        {"provider name in any case", QString(withPort).replace(QStringLiteral("PostgreSQL"), QStringLiteral("postgresql")),
         role, secret, false, role, ""},
        {"operating-system user without a password", withPort, QStringLiteral("sa"), QString(), true, server.osUser, ""},
        {"wrong password", withPort, role, QStringLiteral("a;b=c"), false, QString(), "password authentication failed"},
        {"unknown database", server.provider(database + QStringLiteral("_none")), role, secret, false, QString(),
         "does not exist"},
        {"bad port", QStringLiteral("Provider=PostgreSQL;Data Source=%1,abc;Initial Catalog=%2").arg(server.host, database),
         role, secret, false, QString(), "Неверный порт сервера: abc"},
        {"no database", QStringLiteral("Provider=PostgreSQL;Data Source=%1").arg(server.host), role, secret, false,
         QString(), "Initial Catalog"},
        {"unknown provider", QStringLiteral("Provider=Oracle;Data Source=x"), role, secret, false, QString(),
         "Поставщик не поддерживается: Oracle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dm = module(c.provider, c.user, c.password, c.winAuth);
        const bool opened = dm->open();
        // Opening must succeed exactly when a login name is expected.
        EXPECT_EQ(opened, !c.loggedInAs.isEmpty()) << dm->lastError().toStdString();
        if (opened) {
            EXPECT_EQ(scalar(*dm, QStringLiteral("SELECT current_user")).toString(), c.loggedInAs);
            EXPECT_EQ(dm->databaseName(), database);
        } else {
            // On failure the module keeps the reason in lastError and reports itself not
            // connected.
            EXPECT_TRUE(dm->lastError().contains(QString::fromUtf8(c.error))) << dm->lastError().toStdString();
            EXPECT_FALSE(dm->connected());
        }
    }
    auto admin = module(withPort);
    ASSERT_TRUE(admin->open());
    // DROP OWNED BY also revokes the privileges granted to the role, and PostgreSQL refuses DROP
    // ROLE while any remain.
    scalar(*admin, QStringLiteral("DROP OWNED BY %1").arg(role));
    scalar(*admin, QStringLiteral("DROP ROLE %1").arg(role));
    // A server database leaves no file in the program folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(PgConnectionTest, SchemaIsMadeByInitAndCheckedByTheWorkstation)
{
    const QString provider = PgServer::instance().provider(database);
    auto workstation = module(provider);
    // Before init the database has no schema, and a module without schema upgrade refuses it with
    // a message naming the initialization command.
    EXPECT_FALSE(workstation->open());
    EXPECT_TRUE(workstation->lastError().contains(QStringLiteral("orvek-tool db init")))
        << workstation->lastError().toStdString();

    ASSERT_TRUE(init());
    ASSERT_TRUE(init());   // a second run finds nothing to do
    ASSERT_TRUE(workstation->open()) << workstation->lastError().toStdString();
    // The stored schema version matches the version the program is built for.
    EXPECT_EQ(scalar(*workstation, QStringLiteral("SELECT version FROM orvek_schema")).toInt(), PgSchema::Version);
    // Names resolve without regard to case, and the phase types are there.
    EXPECT_EQ(scalar(*workstation, QStringLiteral("SELECT count(*) FROM psi_testtypes")).toInt(), 4);
    EXPECT_EQ(scalar(*workstation, QStringLiteral("SELECT name FROM PSI_TESTTYPES WHERE id = 4")).toString(),
              QStringLiteral("Контрольная проверка"));
    // The report function exists and returns no rows on a freshly initialized database.
    EXPECT_EQ(scalar(*workstation, QStringLiteral("SELECT count(*) FROM psi_devicereport(7)")).toInt(), 0);
    EXPECT_EQ(scalar(*workstation, QStringLiteral("SELECT data_type FROM information_schema.columns "
                                                  "WHERE table_name = 'psi_traffic' AND column_name = 'dt'"))
                  .toString(),
              QStringLiteral("timestamp without time zone"));

    // A schema from a newer program is refused by both, and left as it is.
    scalar(*workstation, QStringLiteral("UPDATE orvek_schema SET version = 99 RETURNING version"));
    auto tool = module(provider);
    tool->setSchemaUpgrade(true);
    // Even with schema upgrade enabled, a stored version above the program's own is refused, not
    // rewritten.
    EXPECT_FALSE(tool->open());
    EXPECT_TRUE(tool->lastError().contains(QStringLiteral("более новой программой"))) << tool->lastError().toStdString();
    EXPECT_FALSE(workstation->open());
    EXPECT_TRUE(workstation->lastError().contains(QStringLiteral("версии 99")));
}

TEST_F(PgConnectionTest, ProviderSwitchesBackToTheEmbeddedDatabase)
{
    ASSERT_TRUE(init());
    auto dm = module(PgServer::instance().provider(database));
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    EXPECT_EQ(dm->providerName(), QStringLiteral("PostgreSQL"));
    // The server reads back as host and port joined by a comma.
    EXPECT_EQ(dm->server(), PgServer::instance().host + QStringLiteral(",5432"));
    EXPECT_EQ(dm->database(), database);
    EXPECT_TRUE(dm->embeddedFilePath().isEmpty());

    dm->setProviderName(QStringLiteral("SQLite"));
    // An empty server with a bare file name makes the embedded database a file of that name in the
    // program folder.
    dm->setServerAndDatabase(QString(), QStringLiteral("orvek.db"));
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    EXPECT_EQ(dm->DB.driverName(), QStringLiteral("QSQLITE"));
    EXPECT_EQ(dm->embeddedFilePath(), QDir(dir.path()).filePath(QStringLiteral("orvek.db")));
    // The new file holds no models yet.
    EXPECT_EQ(dm->models().size(), 0);

    dm->setProviderName(QStringLiteral("PostgreSQL"));
    dm->setServerAndDatabase(PgServer::instance().host, database);
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    EXPECT_EQ(dm->DB.driverName(), QStringLiteral("QPSQL"));
    // The rendered provider string names only the host, as passed to setServerAndDatabase, with no
    // port.
    EXPECT_EQ(dm->provider(), QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=%2")
                                  .arg(PgServer::instance().host, database));
}

// A site whose settings name a server it cannot reach gets back to its file
// through the dialog, and from there to the server again.
TEST_F(PgConnectionTest, DialogSwitchesBetweenServerAndEmbeddedDatabase)
{
    ASSERT_TRUE(init());
    // The open is expected to fail on this port, leaving the module holding settings that do not
    // connect.
    auto dm = module(QStringLiteral("Provider=PostgreSQL;Data Source=%1,5499;Initial Catalog=%2")
                         .arg(PgServer::instance().host, database));
    ASSERT_FALSE(dm->open());
    ConnectionDialog dialog(dm.get());
    ConnectionDialog* cd = &dialog;
    // The dialog fills its fields from the module's current settings even though the last open
    // failed.
    cd->loadFromConnection();
    auto* provider = cd->findChild<QComboBox*>(QStringLiteral("cbProvider"));
    auto* server = cd->findChild<QLineEdit*>(QStringLiteral("edServer"));
    auto* base = cd->findChild<QLineEdit*>(QStringLiteral("edDatabase"));
    auto* connectButton = cd->findChild<QPushButton*>(QStringLiteral("btConnect"));
    ASSERT_TRUE(provider && server && base && connectButton);
    EXPECT_EQ(provider->currentText(), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(server->text(), PgServer::instance().host + QStringLiteral(",5499"));
    EXPECT_EQ(base->text(), database);

    cd->show();
    provider->setCurrentIndex(provider->findData(QStringLiteral("SQLite")));
    // setCurrentIndex alone does not emit activated, which Qt sends only on a user's choice, so
    // the test emits it to run the dialog's reaction.
    emit provider->activated(provider->currentIndex());
    // Choosing SQLite clears the server and proposes the default file name.
    EXPECT_EQ(server->text(), QString());
    EXPECT_EQ(base->text(), QStringLiteral("orvek.db"));
    connectButton->click();
    ASSERT_TRUE(dm->connected()) << dm->lastError().toStdString();
    EXPECT_EQ(dm->provider(), QStringLiteral("Provider=SQLite;Data Source=orvek.db"));
    // The relative name in the provider string resolves to a file in the program folder.
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("orvek.db"))));

    dm->close();
    // After close, reloading shows the SQLite settings the dialog last connected with.
    cd->loadFromConnection();
    EXPECT_EQ(provider->currentData().toString(), QStringLiteral("SQLite"));
    provider->setCurrentIndex(provider->findData(QStringLiteral("PostgreSQL")));
    emit provider->activated(provider->currentIndex());
    // Choosing PostgreSQL again proposes localhost, which the test replaces with PgServer's host.
    EXPECT_EQ(server->text(), QStringLiteral("localhost"));
    server->setText(PgServer::instance().host);
    base->setText(database);
    connectButton->click();
    ASSERT_TRUE(dm->connected()) << dm->lastError().toStdString();
    EXPECT_EQ(dm->DB.driverName(), QStringLiteral("QPSQL"));
    EXPECT_EQ(dm->databaseName(), database);
}
