#include "storage/ui/connectiondialog.h"

#include "storage/datamodule.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TConnectionDialog::TConnectionDialog(TDM* dm, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("CD"));
    setWindowTitle(QStringLiteral("Соединение"));
    setModal(true);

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
    form->addRow(QStringLiteral("Сервер"), m_server);
    form->addRow(QStringLiteral("Имя"), m_user);
    form->addRow(QStringLiteral("Пароль"), m_password);
    form->addRow(QStringLiteral("База данных"), m_database);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("lbError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #a00000;"));
    m_error->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_connect = buttons->addButton(QStringLiteral("Соединить"), QDialogButtonBox::AcceptRole);
    m_connect->setObjectName(QStringLiteral("btConnect"));
    m_connect->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    connect(m_connect, &QPushButton::clicked, this, &TConnectionDialog::connectClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void TConnectionDialog::loadFromConnection()
{
    m_server->setText(m_dm->server());
    m_user->setText(m_dm->userName());
    m_password->setText(m_dm->password());
    m_database->setText(m_dm->database());
    if (m_dm->lastError().isEmpty()) {
        m_error->hide();
    } else {
        m_error->setText(m_dm->lastError());
        m_error->show();
    }
}

bool TConnectionDialog::Execute()
{
    loadFromConnection();
    return exec() == QDialog::Accepted && m_dm->connected();
}

void TConnectionDialog::connectClicked()
{
    m_dm->setServerAndDatabase(m_server->text(), m_database->text());
    m_dm->setUserName(m_user->text());
    m_dm->setPassword(m_password->text());
    if (m_dm->open()) {
        m_error->hide();
        accept();
        return;
    }
    m_error->setText(m_dm->lastError());
    m_error->show();
}
