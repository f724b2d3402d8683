/*
 * Drives the connection retries of a TPipeClient: each TimerConn tick applies the pipe name,
 * server name and key file, then tries to connect. A successful attempt or the client's
 * pipeConnected signal stops the timer, while its disconnect and error signals re-arm it. Status
 * text leaves through statusChanged and failure reasons through journalLine, with immediate
 * repeats filtered out.
 */
#include "bench/pipelink.h"

#include "link/pipeclient.h"

PipeLink::PipeLink(TPipeClient* client, QObject* parent) : QObject(parent), m_client(client)
{
    m_timerConn.setObjectName(QStringLiteral("TimerConn"));
    m_timerConn.setInterval(1000);
    connect(&m_timerConn, &QTimer::timeout, this, &PipeLink::TimerConnTimer);
    connect(m_client, &TPipeClient::pipeDisconnect, this, &PipeLink::PipeClientPipeDisconnect);
    connect(m_client, &TPipeClient::pipeError, this, &PipeLink::PipeClientPipeError);
    connect(m_client, &TPipeClient::pipeConnected, this, &PipeLink::PipeClientPipeConnected);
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
    // Also ends a network attempt still under way.
    m_client->Disconnect();
    m_timerConn.stop();
}

void PipeLink::TimerConnTimer()
{
    // Once the client reports a connection, a tick only stops the timer and applies no settings.
    if (m_client->Connected()) {
        m_timerConn.stop();
        return;
    }
    QString error;
    if (!m_client->setPipeName(m_pipeName, &error)) {
        showSettingError(error);
        return;
    }
    m_client->setServerName(m_serverName);
    if (!m_client->setKeyFile(m_keyFile, &error)) {
        showSettingError(error);
        return;
    }
    // Every setting was accepted, so a later refusal, even with the same reason, is shown again.
    m_shownSettingError.clear();

    // A failed attempt with an empty error leaves status and journal as they were; the timer keeps
    // ticking.
    if (m_client->Connect(0, true, &error)) {
        PipeClientPipeConnected();
    } else if (!error.isEmpty()) {
        m_lastError = error;
        journal(error);
        setStatus(QStringLiteral("Не соединяется по Pipe"));
    }
}

void PipeLink::PipeClientPipeConnected()
{
    m_timerConn.stop();
    // Forgetting the last journaled text lets a reason already logged be logged again after the
    // next drop.
    m_journaled.clear();
    setStatus(QStringLiteral("Соединились с ") + m_client->ServerName() + QStringLiteral(" по ") + m_client->PipeName());
}

void PipeLink::showSettingError(const QString& error)
{
    // Shown once; the timer goes on trying in case the setting is corrected.
    if (error == m_shownSettingError)
        return;
    m_shownSettingError = error;
    journal(error);
    setStatus(QStringLiteral("Не соединяется по Pipe: ") + error);
}

void PipeLink::PipeClientPipeDisconnect()
{
    setStatus(QStringLiteral("Отключились от ") + m_serverName);
    m_timerConn.start();
}

void PipeLink::PipeClientPipeError(int code)
{
    Q_UNUSED(code);
    m_lastError = m_client->errorString();
    journal(m_lastError);
    setStatus(QStringLiteral("Ошибка соединения по PIPE с ") + m_serverName);
    m_timerConn.start();
}

void PipeLink::journal(const QString& text)
{
    // Only consecutive repeats are dropped: the texts A, A, B, A journal as A, B, A.
    if (text.isEmpty() || text == m_journaled)
        return;
    m_journaled = text;
    emit journalLine(text);
}

void PipeLink::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
}
