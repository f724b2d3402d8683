#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDM;

// The connection dialog "Соединение": provider, server, user name, password
// and database of the data module's connection. "Соединить" sets them on the
// connection and connects; a failure is shown in the dialog, which stays open.
// The provider switches between the embedded database and a server, so a site
// whose settings name an unreachable server can get back to its file.
// The password lives in memory only.
class ConnectionDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionDialog)

public:
    explicit ConnectionDialog(TDM* dm, QWidget* parent = nullptr);

    // Shows the dialog modally with the connection's current values; true when
    // a connection was made, false when the operator cancelled.
    bool Execute();

    // Takes the connection's current values into the fields.
    void loadFromConnection();
    // "Соединить": applies the fields and connects; accepts on success.
    void connectClicked();

private:
    void providerChosen();
    void enableFields();

    TDM* m_dm;
    QComboBox* m_provider;
    QLineEdit* m_server;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_database;
    QLabel* m_error;
    QPushButton* m_connect;
    QPushButton* m_cancel;
};
