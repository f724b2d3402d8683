/*
 * Builds the connection form and moves values between it and the data module. loadFromConnection
 * fills the fields from TDM, providerChosen refills server and database when the operator picks
 * another provider, and connectClicked writes every field back to TDM and tries to open. The
 * dialog is accepted only when open succeeds; otherwise the error text stays visible and the
 * operator can edit and retry. Each combo item carries the provider name as its data, and that
 * data is what TDM receives.
 */
#include "storage/ui/connectiondialog.h"

#include "storage/datamodule.h"
#include "storage/sql/databaseerror.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ConnectionDialog::ConnectionDialog(TDM* dm, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("CD"));
    setWindowTitle(QStringLiteral("Соединение"));
    setModal(true);

    m_provider = new QComboBox(this);
    m_provider->setObjectName(QStringLiteral("cbProvider"));
    m_provider->addItem(QStringLiteral("Встроенная база данных"), QStringLiteral("SQLite"));
    m_provider->addItem(QStringLiteral("PostgreSQL"), QStringLiteral("PostgreSQL"));
    // activated fires only on the operator's choice, not on setCurrentIndex in loadFromConnection,
    // so loading does not overwrite the server and database just loaded.
    connect(m_provider, &QComboBox::activated, this, &ConnectionDialog::providerChosen);
    m_server = new QLineEdit(this);
    m_server->setObjectName(QStringLiteral("edServer"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("edUser"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_database = new QLineEdit(this);
    m_database->setObjectName(QStringLiteral("edDatabase"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Поставщик"), m_provider);
    form->addRow(QStringLiteral("Сервер"), m_server);
    form->addRow(QStringLiteral("Имя"), m_user);
    form->addRow(QStringLiteral("Пароль"), m_password);
    form->addRow(QStringLiteral("База данных"), m_database);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("lbError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #a00000;"));
    // Hidden until there is a connection error to show.
    m_error->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_connect = buttons->addButton(QStringLiteral("Соединить"), QDialogButtonBox::AcceptRole);
    m_connect->setObjectName(QStringLiteral("btConnect"));
    m_connect->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    connect(m_connect, &QPushButton::clicked, this, &ConnectionDialog::connectClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void ConnectionDialog::loadFromConnection()
{
    const QString provider = m_dm->providerName();
    // MatchFixedString compares case-insensitively, so a provider saved as sqlite still selects
    // the embedded database.
    int index = m_provider->findData(provider, Qt::UserRole, Qt::MatchFixedString);
    if (index < 0) {
        // A provider of the settings that this program does not know: shown as it is.
        m_provider->addItem(provider, provider);
        index = m_provider->count() - 1;
    }
    m_provider->setCurrentIndex(index);
    m_server->setText(m_dm->server());
    m_user->setText(m_dm->userName());
    m_password->setText(m_dm->password());
    m_database->setText(m_dm->database());
    enableFields();
    // The error of an earlier connection attempt is shown as soon as the dialog opens.
    if (m_dm->lastError().isEmpty()) {
        m_error->hide();
    } else {
        m_error->setText(connectionFailureText(m_dm->lastError()));
        m_error->show();
    }
}

bool ConnectionDialog::Execute()
{
    loadFromConnection();
    // Cancelling or closing gives false; an accepted dialog reports the data module's own
    // connection state.
    return exec() == QDialog::Accepted && m_dm->connected();
}

// Another provider: the connection's own server and database when it has that
// provider, else a starting point for it.
void ConnectionDialog::providerChosen()
{
    const QString provider = m_provider->currentData().toString();
    // Switching back to the connection's own provider restores its saved server and database.
    if (m_dm->providerName().compare(provider, Qt::CaseInsensitive) == 0) {
        m_server->setText(m_dm->server());
        m_database->setText(m_dm->database());
    } else if (provider == QLatin1String("SQLite")) {
        m_server->clear();
        m_database->setText(QStringLiteral("orvek.db"));
    } else {
        m_server->setText(QStringLiteral("localhost"));
        m_database->clear();
    }
    enableFields();
    // The error of the last attempt was about the other provider.
    m_error->clear();
    m_error->hide();
}

// The embedded database is a file (the server field names its folder): there
// is no one to log in as.
void ConnectionDialog::enableFields()
{
    const bool login = m_provider->currentData().toString().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0;
    m_user->setEnabled(login);
    m_password->setEnabled(login);
}

void ConnectionDialog::connectClicked()
{
    // User name and password are written even while their fields are disabled for the embedded
    // database.
    m_dm->setProviderName(m_provider->currentData().toString());
    m_dm->setServerAndDatabase(m_server->text(), m_database->text());
    m_dm->setUserName(m_user->text());
    m_dm->setPassword(m_password->text());
    // On failure the dialog stays open with the fields as typed.
    if (m_dm->open()) {
        m_error->hide();
        accept();
        return;
    }
    m_error->setText(connectionFailureText(m_dm->lastError()));
    m_error->show();
}
