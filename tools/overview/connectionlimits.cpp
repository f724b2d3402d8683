/*
 * Enforces connection limits beneath an HTTP library. GuardedTcpServer counts connections in total
 * and per peer address, refuses those over the bounds, and gives every accepted socket a
 * ConnectionGuard child. The guard counts the bytes of the current request and runs one
 * single-shot timer. That timer first bounds the time to receive a request and, after
 * requestAnswered, the idle time; streaming() stops both checks. The server's counts drop only
 * when a socket object is destroyed, not when it disconnects.
 */
#include "connectionlimits.h"

#include "overviewlog.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <unistd.h>

namespace {

QString peerOf(const QTcpSocket* socket)
{
    return socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
}

} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const ConnectionBounds& bounds)
    : QObject(socket)
    , m_socket(socket)
    , m_bounds(bounds)
    , m_peer(peerOf(socket))
{
    setObjectName(QStringLiteral("orvek-connection-guard"));
    // The library holds a request in the socket until it is whole: twice the
    // bound keeps one read from going far past it.
    socket->setReadBufferSize(bounds.maxRequestBytes * 2);
    // Made before the library's own handler, so it sees the bytes first.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::received);
    // The library drops a request it cannot parse without a word.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_requestBytes > 0 && !m_refused)
            OverviewLog::refused(m_peer, QStringLiteral("запрос не разобран или оборван"));
    });
    // Started here, so a connection that never sends a byte is still cut after requestMs:
    // expired() finds no answer and refuses it.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::expired);
    m_timer.start(bounds.requestMs);
}

// The guard is found by the object name set in its constructor, among direct children only.
ConnectionGuard* ConnectionGuard::of(QTcpSocket* socket)
{
    return socket ? socket->findChild<ConnectionGuard*>(QStringLiteral("orvek-connection-guard"),
                                                        Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void ConnectionGuard::received()
{
    // The timer restarts only on the first bytes of a new request, so requestMs bounds the whole
    // request, not the gap between reads; while streaming it stays stopped.
    if (m_requestBytes == 0 && !m_streaming)
        m_timer.start(m_bounds.requestMs);
    m_requestBytes += m_socket->bytesAvailable();
    // With the default 16384, a request counted at 16385 bytes or more is refused.
    if (m_requestBytes > m_bounds.maxRequestBytes)
        refuse(QStringLiteral("запрос длиннее %1 байт").arg(m_bounds.maxRequestBytes));
}

void ConnectionGuard::requestAnswered()
{
    // Zeroing the count lets the next request open its own requestMs window on its first bytes.
    // m_answered tells expired() that a later timeout is an idle close.
    m_requestBytes = 0;
    m_answered = true;
    if (!m_streaming)
        m_timer.start(m_bounds.idleMs);
}

void ConnectionGuard::streaming()
{
    m_streaming = true;
    m_requestBytes = 0;
    m_timer.stop();
}

void ConnectionGuard::refuse(const QString& reason)
{
    // A connection is refused and logged at most once, even if a bound and a TLS error both
    // trigger.
    if (m_refused)
        return;
    OverviewLog::refused(m_peer, reason);
    m_refused = true;
    m_timer.stop();
    // Nothing more is read from it; the library sees it go.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ConnectionGuard::expired()
{
    if (m_streaming)
        return;
    // A half-received request, or none answered yet, makes a timeout a refusal. After an answer
    // with nothing pending, it is an idle keep-alive, closed quietly.
    if (m_requestBytes > 0 || !m_answered)
        refuse(QStringLiteral("запрос не получен за %1 мс").arg(m_bounds.requestMs));
    else
        m_socket->disconnectFromHost();
}

GuardedTcpServer::GuardedTcpServer(const ConnectionBounds& bounds, std::optional<QSslConfiguration> tls,
                                   QObject* parent)
    : QTcpServer(parent)
    , m_bounds(bounds)
    , m_tls(std::move(tls))
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    // A descriptor the socket cannot take is closed here and never counted.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    const QString address = socket->peerAddress().toString();
    // operator[] inserts a zero entry for a new address; a refusal removes it again, so the hash
    // holds only addresses with counted connections.
    int& fromAddress = m_byAddress[address];
    // The total is checked first. With the defaults the 65th connection is refused whatever its
    // address, and the 17th from one address while fewer than 64 are open.
    const QString over = m_connections >= m_bounds.maxConnections
        ? QStringLiteral("соединений больше %1").arg(m_bounds.maxConnections)
        : fromAddress >= m_bounds.maxPerAddress ? QStringLiteral("соединений с адреса больше %1").arg(m_bounds.maxPerAddress)
                                                : QString();
    if (!over.isEmpty()) {
        OverviewLog::refused(peerOf(socket), over);
        if (fromAddress == 0)
            m_byAddress.remove(address);
        socket->abort();
        delete socket;
        return;
    }
    ++m_connections;
    ++fromAddress;
    // Counts are released on destruction, so an aborted socket keeps its slot until it is deleted;
    // an entry reaching zero is removed.
    connect(socket, &QObject::destroyed, this, [this, address] {
        --m_connections;
        if (--m_byAddress[address] <= 0)
            m_byAddress.remove(address);
    });
    new ConnectionGuard(socket, m_bounds);
    if (!m_tls) {
        addPendingConnection(socket);
        return;
    }
    auto* tls = static_cast<QSslSocket*>(socket);
    tls->setSslConfiguration(*m_tls);
    // The library takes the connection once it is encrypted.
    connect(tls, &QSslSocket::encrypted, this, [this, tls] { addPendingConnection(tls); });
    // A handshake that fails (plain HTTP on the TLS port, an old client) is refused.
    connect(tls, &QSslSocket::errorOccurred, tls, [tls] {
        if (tls->isEncrypted())
            return;
        if (auto* guard = ConnectionGuard::of(tls))
            guard->refuse(QStringLiteral("TLS: %1").arg(tls->errorString()));
        // deleteLater, because this runs inside the socket's own signal; destruction then releases
        // the server's counts.
        tls->deleteLater();
    });
    tls->startServerEncryption();
}
