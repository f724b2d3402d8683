#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class TPipeClient;

// Keeps the pipe link up: TimerConn tries every second until connected and is
// re-armed when the link drops; the state goes to status panel 0 through
// statusChanged. An invalid pipe name or an unusable site key is reported
// once, with its reason, and the timer goes on trying silently. What ended an
// attempt or the link goes to the journal through journalLine, each reason
// once until the link is up again.
class PipeLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PipeLink)

public:
    // The client stays owned by the caller and must outlive the link.
    explicit PipeLink(TPipeClient* client, QObject* parent = nullptr);

    // Names used by every attempt (Settings.PipeName, Settings.ServerName).
    void setNames(const QString& pipeName, const QString& serverName);
    // The site key file of a network link (Settings.KeyFile as a full path).
    void setKeyFile(const QString& path) { m_keyFile = path; }

    // Panel 0 := "Соединение с сервером"; TimerConn enabled.
    void start();
    // FormClose: disconnects when connected (errors ignored) and disables TimerConn.
    void stop();

    // Handlers, public so that tests can drive them one by one.
    void TimerConnTimer();
    void PipeClientPipeDisconnect();
    void PipeClientPipeError(int code);
    void PipeClientPipeConnected();

    QTimer* TimerConn() { return &m_timerConn; }
    QString status() const { return m_status; }
    // The reason of the last failed attempt (panel 0 shows only that it failed).
    QString lastError() const { return m_lastError; }

signals:
    void statusChanged(const QString& text);
    void journalLine(const QString& text);

private:
    void setStatus(const QString& text);
    void journal(const QString& text);
    // A setting the client refuses: shown once, with its reason.
    void showSettingError(const QString& error);

    TPipeClient* m_client;
    QTimer m_timerConn;
    QString m_pipeName;
    QString m_serverName;
    QString m_keyFile;
    QString m_status;
    QString m_shownSettingError;
    QString m_lastError;
    QString m_journaled;
};
