#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

class TPipeClient;

// Keeps the connection to the relay up, by the local pipe or the network link
// as TPipeClient's names choose: TimerConn tries every second until connected
// and is re-armed when the connection drops; the state goes to status panel 0 through
// statusChanged. An invalid pipe name or an unusable site key is reported
// once, with its reason, and the timer goes on trying silently. What ended an
// attempt or the link goes to the journal through journalLine, each reason
// once until the link is up again. It lives on the thread of its client;
// connected() and retrying() may be read from any thread.
class RelayConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelayConnection)

public:
    // The client stays owned by the caller and must outlive the link.
    explicit RelayConnection(TPipeClient* client, QObject* parent = nullptr);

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
    const QTimer* TimerConn() const { return &m_timerConn; }
    // Safe from any thread: the client is connected; TimerConn is trying.
    bool connected() const { return m_connected.load(std::memory_order_acquire); }
    bool retrying() const { return m_retrying.load(std::memory_order_acquire); }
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
    // Refreshes connected() and retrying() after every change.
    void publishState();

    TPipeClient* m_client;
    QTimer m_timerConn;
    QString m_pipeName;
    QString m_serverName;
    QString m_keyFile;
    QString m_status;
    QString m_shownSettingError;
    QString m_lastError;
    QString m_journaled;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_retrying{false};
};
