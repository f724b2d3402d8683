/*
 * Exercises the stock form and the connection dialog on the StorageTest fixture. One test checks
 * that the device list follows the current stock row. The others drive the dialog through its
 * named child widgets and click its connect button. They then read back what the data module
 * connected to, which error the dialog shows, and which fields it enables for each provider.
 */
#include "base/connectionstring.h"
#include "storage/ui/connectiondialog.h"
#include "storage/ui/tftests.h"
#include "storagefixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

TEST_F(StorageTest, StockGridAndStockListMoveTogether)
{
    // older gets its id first, yet the form lists the newer stock in row 0 and makes that row
    // current.
    const int older = dm->AddStock(1, 1, 1);
    const int newer = dm->AddStock(1, 1, 1);
    dm->AddDevice(older, QStringLiteral("O1"), 1, 1);
    TfTests form(*dm);
    QTableView* view = form.DG;
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(view->model()->index(0, 0).data().toInt(), newer);
    // newer has no devices, so CRDBGrid2 starts empty and fills only when older becomes current.
    EXPECT_EQ(form.CRDBGrid2->model()->rowCount(), 0);

    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_EQ(view->model()->index(1, 0).data().toInt(), older);
    EXPECT_EQ(form.CRDBGrid2->model()->rowCount(), 1);

    view->setCurrentIndex(view->model()->index(0, 0));
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(form.CRDBGrid2->model()->rowCount(), 0);
}

TEST_F(StorageTest, ConnectionDialogConnectsToTheFileItNames)
{
    dm->close();
    // Closing and clearing the provider makes the dialog offer its defaults: no server and the
    // default file name.
    dm->setProvider(QString());
    ConnectionDialog dialog(dm.get());
    ConnectionDialog* cd = &dialog;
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
    // A path inside the temporary folder that was never created, so the attempt fails.
    server->setText(dir.filePath(QStringLiteral("missing")));
    connectButton->click();
    EXPECT_FALSE(dm->connected());
    EXPECT_TRUE(cd->isVisible());
    EXPECT_FALSE(error->isHidden());
    EXPECT_FALSE(error->text().isEmpty());
    // The message may start with either of two prefixes; the rest of it is not checked.
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Сервер базы данных")) || error->text().startsWith(QStringLiteral("Ошибка базы данных: ")))
        << error->text().toStdString();

    // With the folder made, the server field names the folder and the database field names the
    // file inside it, as the embedded path below shows.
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
    // User and password stay on the module even for the embedded database.
    EXPECT_EQ(dm->userName(), QStringLiteral("operator"));
    EXPECT_EQ(dm->password(), QStringLiteral("secret"));
    // The rendered connection string, which the settings keep, never holds the password.
    EXPECT_FALSE(dm->provider().contains(QStringLiteral("secret")));
    EXPECT_EQ(ConnectionString(dm->provider()).value(QStringLiteral("Data Source")),
              dir.filePath(QStringLiteral("data/site.db")));
}

// The fields that do not apply to the provider chosen are disabled, and the
// error of an attempt with the other provider goes.
TEST_F(StorageTest, ConnectionDialogFieldsFollowTheProvider)
{
    dm->close();
    dm->setProvider(QString());
    ConnectionDialog dialog(dm.get());
    dialog.loadFromConnection();
    auto* provider = dialog.findChild<QComboBox*>(QStringLiteral("cbProvider"));
    auto* error = dialog.findChild<QLabel*>(QStringLiteral("lbError"));
    ASSERT_TRUE(provider && error);
    const auto field = [&](const char* name) { return dialog.findChild<QLineEdit*>(QString::fromLatin1(name)); };

    dialog.show();
    field("edServer")->setText(dir.filePath(QStringLiteral("missing")));
    dialog.findChild<QPushButton*>(QStringLiteral("btConnect"))->click();
    // An error is showing before any switch, so each switch below must hide and clear it.
    ASSERT_FALSE(error->isHidden());

    // Going back to PostgreSQL after SQLite checks that the login fields are enabled again, not
    // just disabled once.
    const struct
    {
        const char* provider;
        bool login;   // user and password apply
    } cases[] = {{"PostgreSQL", true}, {"SQLite", false}, {"PostgreSQL", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        provider->setCurrentIndex(provider->findData(QString::fromLatin1(c.provider)));
        emit provider->activated(provider->currentIndex());
        EXPECT_TRUE(error->isHidden());
        EXPECT_TRUE(error->text().isEmpty());
        EXPECT_TRUE(field("edServer")->isEnabled());
        EXPECT_TRUE(field("edDatabase")->isEnabled());
        EXPECT_EQ(field("edUser")->isEnabled(), c.login);
        EXPECT_EQ(field("edPassword")->isEnabled(), c.login);
    }
}
