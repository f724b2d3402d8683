#include "bench/pipelink.h"

#include "device/pipeclient.h"

PipeLink::PipeLink(TPipeClient* client, QObject* parent) : QObject(parent), m_client(client)
{
    m_timerConn.setObjectName(QStringLiteral("TimerConn"));
    m_timerConn.setInterval(1000);
    connect(&m_timerConn, &QTimer::timeout, this, &PipeLink::TimerConnTimer);
    connect(m_client, &TPipeClient::pipeDisconnect, this, &PipeLink::PipeClientPipeDisconnect);
    connect(m_client, &TPipeClient::pipeError, this, &PipeLink::PipeClientPipeError);
}

void PipeLink::setNames(const QString& pipeName, const QString& serverName)
{
    m_pipeName = pipeName;
    m_serverName = serverName;
}

void PipeLink::start()
{
    setStatus(QStringLiteral("Соединение с сервером"));
    m_timerConn.start();
}

void PipeLink::stop()
{
    if (m_client->Connected())
        m_client->Disconnect();
    m_timerConn.stop();
}

void PipeLink::TimerConnTimer()
{
    if (m_client->Connected()) {
        m_timerConn.stop();
        return;
    }
    QString error;
    if (!m_client->setPipeName(m_pipeName, &error)) {
        // Shown once; the timer goes on trying in case the setting is corrected.
        if (error != m_shownNameError) {
            m_shownNameError = error;
            setStatus(QStringLiteral("Не соединяется по Pipe: ") + error);
        }
        return;
    }
    m_shownNameError.clear();
    m_client->setServerName(m_serverName);

    if (m_client->Connect(0, true, &error)) {
        m_timerConn.stop();
        setStatus(QStringLiteral("Соединились с ") + m_client->ServerName() + QStringLiteral(" по ")
                  + m_client->PipeName());
    } else if (!error.isEmpty()) {
        m_lastError = error;
        setStatus(QStringLiteral("Не соединяется по Pipe"));
    }
}

void PipeLink::PipeClientPipeDisconnect()
{
    setStatus(QStringLiteral("Отключились от ") + m_serverName);
    m_timerConn.start();
}

void PipeLink::PipeClientPipeError(int code)
{
    Q_UNUSED(code);
    setStatus(QStringLiteral("Ошибка соединения по PIPE с ") + m_serverName);
    m_timerConn.start();
}

void PipeLink::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
}
