/*
 * Drives the relay link as a retry loop: start arms a one-second timer, each tick reapplies the
 * pipe name, server name and key file to the client and tries to connect, and the client's
 * connected, disconnect and error signals stop or re-arm that timer. Every state change ends in
 * publishState, so the atomic flags follow the timer and the client. Setting errors and journal
 * lines are each checked against the last text shown, so a repeat is dropped.
 */
#include "bench/relayconnection.h"

#include "link/pipeclient.h"

RelayConnection::RelayConnection(TPipeClient* client, QObject* parent) : QObject(parent), m_client(client)
{
    m_timerConn.setObjectName(QStringLiteral("TimerConn"));
    m_timerConn.setInterval(1000);
    connect(&m_timerConn, &QTimer::timeout, this, &RelayConnection::TimerConnTimer);
    connect(m_client, &TPipeClient::pipeDisconnect, this, &RelayConnection::PipeClientPipeDisconnect);
    connect(m_client, &TPipeClient::pipeError, this, &RelayConnection::PipeClientPipeError);
    connect(m_client, &TPipeClient::pipeConnected, this, &RelayConnection::PipeClientPipeConnected);
}

void RelayConnection::setNames(const QString& pipeName, const QString& serverName)
{
    m_pipeName = pipeName;
    m_serverName = serverName;
}

void RelayConnection::start()
{
    setStatus(QStringLiteral("Соединение с сервером"));
    m_timerConn.start();
    publishState();
}

void RelayConnection::stop()
{
    // Also ends a network attempt still under way.
    m_client->Disconnect();
    m_timerConn.stop();
    publishState();
}

void RelayConnection::publishState()
{
    // The release stores pair with the acquire loads in connected() and retrying().
    m_connected.store(m_client->Connected(), std::memory_order_release);
    m_retrying.store(m_timerConn.isActive(), std::memory_order_release);
}

void RelayConnection::TimerConnTimer()
{
    // Already connected, so there is nothing to try and the loop ends.
    if (m_client->Connected()) {
        m_timerConn.stop();
        publishState();
        return;
    }
    QString error;
    // A refused setting returns before Connect and leaves the timer running, so a corrected
    // setting is picked up on a later tick.
    if (!m_client->setPipeName(m_pipeName, &error)) {
        showSettingError(error);
        return;
    }
    m_client->setServerName(m_serverName);
    if (!m_client->setKeyFile(m_keyFile, &error)) {
        showSettingError(error);
        return;
    }
    // Clearing it lets the same setting error be shown again if it comes back after a good tick.
    m_shownSettingError.clear();

    // Success calls the connected handler directly, so the timer stops and the status updates
    // here; a failure with empty error text changes nothing shown.
    if (m_client->Connect(0, true, &error)) {
        PipeClientPipeConnected();
    } else if (!error.isEmpty()) {
        m_lastError = error;
        journal(error);
        setStatus(QStringLiteral("Не соединяется по Pipe"));
    }
    publishState();
}

void RelayConnection::PipeClientPipeConnected()
{
    m_timerConn.stop();
    // Clearing the last journaled text lets a reason that recurs after this link drops be
    // journaled again.
    m_journaled.clear();
    publishState();
    setStatus(QStringLiteral("Соединились с ") + m_client->ServerName() + QStringLiteral(" по ") + m_client->PipeName());
}

void RelayConnection::showSettingError(const QString& error)
{
    // Shown once; the timer goes on trying in case the setting is corrected.
    if (error == m_shownSettingError)
        return;
    m_shownSettingError = error;
    journal(error);
    setStatus(QStringLiteral("Не соединяется по Pipe: ") + error);
}

void RelayConnection::PipeClientPipeDisconnect()
{
    m_timerConn.start();
    publishState();
    setStatus(QStringLiteral("Отключились от ") + m_serverName);
}

void RelayConnection::PipeClientPipeError(int code)
{
    Q_UNUSED(code);
    m_lastError = m_client->errorString();
    journal(m_lastError);
    m_timerConn.start();
    publishState();
    setStatus(QStringLiteral("Ошибка соединения по PIPE с ") + m_serverName);
}

void RelayConnection::journal(const QString& text)
{
    // The same pipe error failing every second is journaled once, until another text or a
    // connection clears it.
    if (text.isEmpty() || text == m_journaled)
        return;
    m_journaled = text;
    emit journalLine(text);
}

void RelayConnection::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
}
