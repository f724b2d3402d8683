#pragma once

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <optional>

class QTcpSocket;

// The bounds every connection keeps, whatever the HTTP library does with it.
struct ConnectionBounds
{
    int maxConnections = 64;
    int maxPerAddress = 16;               // a browser opens six at most
    qint64 maxRequestBytes = 16 * 1024;   // request line, headers and body
    int requestMs = 10000;                // to receive one request, TLS handshake included
    int idleMs = 30000;                   // an idle kept-alive connection
};

// One connection's watch: the bytes and the time of the request it receives,
// and how long it may idle. A connection over a bound is logged with the reason
// and cut. An event stream is left to its own end once its response started.
class ConnectionGuard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionGuard)

public:
    ConnectionGuard(QTcpSocket* socket, const ConnectionBounds& bounds);

    // The guard of a socket the server made; null for any other.
    static ConnectionGuard* of(QTcpSocket* socket);

    // A whole request was answered: the next one starts from nothing.
    void requestAnswered();
    void streaming();
    // Cuts the connection, logging the reason.
    void refuse(const QString& reason);

private:
    void received();
    void expired();

    QTcpSocket* m_socket;
    const ConnectionBounds m_bounds;
    const QString m_peer;
    QTimer m_timer;
    qint64 m_requestBytes = 0;
    bool m_streaming = false;
    bool m_answered = false;
    bool m_refused = false;
};

// The listening end: at most maxConnections at once and maxPerAddress from one
// address (one over is closed at once and logged), each with its guard, TLS
// when configured.
class GuardedTcpServer final : public QTcpServer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GuardedTcpServer)

public:
    GuardedTcpServer(const ConnectionBounds& bounds, std::optional<QSslConfiguration> tls, QObject* parent = nullptr);

    int connections() const { return m_connections; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    const ConnectionBounds m_bounds;
    const std::optional<QSslConfiguration> m_tls;
    int m_connections = 0;
    QHash<QString, int> m_byAddress;
};
