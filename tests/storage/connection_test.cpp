#include "storage/connectiondialog.h"
#include "storage/connectionstring.h"
#include "storage/sqlplaceholders.h"
#include "storagefixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TEST(ConnectionString, ParsesPairsAndRendersThemBack)
{
    struct Case
    {
        QString text;
        QString key;
        QString value;
        bool embedded;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Provider"), QString(), true},
        {QStringLiteral("PROVIDER=SQLite"), QStringLiteral("provider"), QStringLiteral("SQLite"), true},
        {QStringLiteral(" Data Source = 'C:\\a;b\\x.db' ;Provider=sqlite"), QStringLiteral("data source"),
         QStringLiteral("C:\\a;b\\x.db"), true},
        {QStringLiteral("Data Source=/home/o'brien/x.db"), QStringLiteral("Data Source"),
         QStringLiteral("/home/o'brien/x.db"), true},
        {QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa"), QStringLiteral("user id"),
         QStringLiteral("sa"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ConnectionString cs(c.text);
        EXPECT_EQ(cs.value(c.key), c.value);
        EXPECT_EQ(cs.isEmbedded(), c.embedded);
        EXPECT_EQ(ConnectionString(cs.text()).value(c.key), c.value);
    }
}

TEST(SqlPlaceholders, SkipsLiteralsCommentsAndCasts)
{
    EXPECT_EQ(SqlPlaceholders::names(QStringLiteral(
                  "SELECT ':no', \"a:no\", [b:no] FROM t -- :no\n WHERE x = :stock /* :no */ AND y::int = :Row OR z = :stock")),
              (QStringList{QStringLiteral(":stock"), QStringLiteral(":Row")}));
}

TEST_F(StorageTest, ConnectionDialogConnectsToTheFileItNames)
{
    dm->close();
    dm->setProvider(QString());
    TConnectionDialog* cd = dm->CD();
    EXPECT_EQ(cd->windowTitle(), QStringLiteral("Соединение"));
    cd->loadFromConnection();
    auto* server = cd->findChild<QLineEdit*>(QStringLiteral("edServer"));
    auto* user = cd->findChild<QLineEdit*>(QStringLiteral("edUser"));
    auto* password = cd->findChild<QLineEdit*>(QStringLiteral("edPassword"));
    auto* database = cd->findChild<QLineEdit*>(QStringLiteral("edDatabase"));
    auto* connectButton = cd->findChild<QPushButton*>(QStringLiteral("btConnect"));
    auto* error = cd->findChild<QLabel*>(QStringLiteral("lbError"));
    ASSERT_TRUE(server && user && password && database && connectButton && error);
    EXPECT_EQ(connectButton->text(), QStringLiteral("Соединить"));
    EXPECT_EQ(cd->findChild<QPushButton*>(QStringLiteral("btCancel"))->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(server->text(), QString());
    EXPECT_EQ(database->text(), QStringLiteral("orvek.db"));

    // A folder that does not exist: the dialog stays open and says why.
    cd->show();
    server->setText(dir.filePath(QStringLiteral("missing")));
    connectButton->click();
    EXPECT_FALSE(dm->connected());
    EXPECT_TRUE(cd->isVisible());
    EXPECT_FALSE(error->isHidden());
    EXPECT_FALSE(error->text().isEmpty());

    QDir(dir.path()).mkdir(QStringLiteral("data"));
    server->setText(dir.filePath(QStringLiteral("data")));
    database->setText(QStringLiteral("site.db"));
    user->setText(QStringLiteral("operator"));
    password->setText(QStringLiteral("secret"));
    connectButton->click();
    EXPECT_TRUE(dm->connected()) << dm->lastError().toStdString();
    EXPECT_EQ(cd->result(), int(QDialog::Accepted));
    EXPECT_EQ(dm->embeddedFilePath(), dir.filePath(QStringLiteral("data/site.db")));
    EXPECT_EQ(dm->databaseName(), QStringLiteral("site.db"));
    EXPECT_EQ(dm->userName(), QStringLiteral("operator"));
    EXPECT_EQ(dm->password(), QStringLiteral("secret"));
    // The rendered connection string, which the settings keep, never holds the password.
    EXPECT_FALSE(dm->provider().contains(QStringLiteral("secret")));
    EXPECT_EQ(ConnectionString(dm->provider()).value(QStringLiteral("Data Source")),
              dir.filePath(QStringLiteral("data/site.db")));
}
