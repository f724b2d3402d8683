/*
 * Sends each message from a server, over one of two transports, through handleMessage to the
 * pipeMessage signal. A local server name uses a Unix-domain SEQPACKET socket: Connect connects at
 * once and checks who owns the server. Any other name uses a NetworkLink: the attempt's result
 * arrives later through the link's up and ended signals. Both read paths, readPending for the
 * socket and readLink for the link, pull bounded batches and pass every message to handleMessage,
 * which joins STMB/ETMB-framed multi-packet messages before emitting pipeMessage. Disconnect only
 * tears down; closeLink tears down and then emits the error and disconnect signals.
 */
#include "link/pipeclient.h"

#include "link/networklink.h"
#include "link/pipereceiver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int MaxPipeNameLength = 256;
constexpr int ControlSize = 16;
constexpr int DefaultWaitMs = 50;
// How long a read pass waits for the next message of a burst.
constexpr int BurstWaitMs = 1;

// 16 bytes: little-endian word 16, "MAGC", kind, "MAGC".
bool controlKind(const QByteArray& message, QByteArray* kind)
{
    if (message.size() != ControlSize)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(message.constData());
    // The first four bytes must be 16,0,0,0 and bytes 4..7 and 12..15 must both read MAGC; bytes
    // 8..11 become the kind, so MAGC STMB MAGC after the length yields kind STMB.
    if (b[0] != 16 || b[1] != 0 || b[2] != 0 || b[3] != 0)
        return false;
    if (std::memcmp(b + 4, "MAGC", 4) != 0 || std::memcmp(b + 12, "MAGC", 4) != 0)
        return false;
    *kind = message.mid(8, 4);
    return true;
}

// Checks the connected server's SO_PEERCRED credentials. Root, this process's effective user, and
// the uid of the account named by peerUser are accepted; any other uid fills reason and gives
// false.
bool peerTrusted(int fd, const QString& peerUser, QString* reason)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        *reason = QStringLiteral("Не удалось проверить сервер: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (cred.uid == 0 || cred.uid == ::geteuid())
        return true;
    // An empty peerUser adds no third account, and a name unknown to getpwnam simply fails to
    // match.
    if (!peerUser.isEmpty()) {
        const QByteArray name = peerUser.toLocal8Bit();
        if (const passwd* pw = ::getpwnam(name.constData()); pw && pw->pw_uid == cred.uid)
            return true;
    }
    *reason = QStringLiteral("Сервер канала запущен чужим пользователем (uid %1)").arg(cred.uid);
    return false;
}

// A timeout and a poll error both answer false.
bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

TPipeClient::TPipeClient(QObject* parent) : QObject(parent)
{
    // What a read pass of the network link left over, after the event loop's turn.
    m_readMore.setSingleShot(true);
    m_readMore.setInterval(0);
    connect(&m_readMore, &QTimer::timeout, this, &TPipeClient::readLink);
}

TPipeClient::~TPipeClient()
{
    // Disconnect emits nothing, so destroying a connected client raises no pipeDisconnect.
    Disconnect();
}

bool TPipeClient::setPipeName(const QString& name, QString* error)
{
    // Only Connected() blocks the change; a network attempt still in progress does not count as
    // connected.
    if (Connected()) {
        if (error)
            *error = QStringLiteral("Cannot change property when client is connected!");
        return false;
    }
    if (name.isEmpty() || name.size() > MaxPipeNameLength || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("Invalid pipe name specified!");
        return false;
    }
    m_pipeName = name;
    return true;
}

bool TPipeClient::setServerName(const QString& name, QString* error)
{
    if (Connected()) {
        if (error)
            *error = QStringLiteral("Cannot change property when client is connected!");
        return false;
    }
    m_serverName = name;
    return true;
}

bool TPipeClient::setKeyFile(const QString& path, QString* error)
{
    m_keyFile = path;
    // The old key bytes are overwritten with zeros before the array is emptied. For a local server
    // nothing is read and the call succeeds; connectNetwork reads the file later if the key is
    // still empty.
    m_key.fill('\0');
    m_key.clear();
    if (isLocalServer())
        return true;
    QString reason;
    if (LinkWire::readKeyFile(path, &m_key, &reason))
        return true;
    if (error)
        *error = reason;
    return false;
}

bool TPipeClient::Connected() const
{
    // A network attempt still proving the key is open but not up, so it does not count as
    // connected.
    return m_fd >= 0 || (m_link && m_link->isUp());
}

QString TPipeClient::pipeDir() const
{
    if (!m_pipeDir.isEmpty())
        return m_pipeDir;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QStringLiteral("/tmp") : runtime;
}

QString TPipeClient::pipePath() const
{
    return QDir(pipeDir()).filePath(m_pipeName);
}

void TPipeClient::setReadBatch(int maxMessages, int maxMilliseconds)
{
    // At least one message per pass. A slice of 0 lets readLink run by count alone and makes
    // readPending return at its first empty read instead of waiting for a burst.
    m_maxMessages = std::max(1, maxMessages);
    m_maxMilliseconds = std::max(0, maxMilliseconds);
}

bool TPipeClient::isLocalServer() const
{
    // After trimming, an empty name, ".", "localhost" or this machine's host name (any case) means
    // the local pipe; anything else selects the network link.
    const QString s = m_serverName.trimmed();
    return s.isEmpty() || s == QLatin1String(".") || s.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || s.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

bool TPipeClient::Connect(int waitTime, bool start, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Cleared first so that every false return without a reason leaves an empty error, which means
    // "try again later".
    if (error)
        error->clear();
    if (Connected())
        return true;
    if (m_pipeName.isEmpty())
        return fail(QStringLiteral("Invalid pipe name specified!"));
    if (!isLocalServer())
        return connectNetwork(error);

    const QByteArray path = QFile::encodeName(pipePath());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero that the zero-initialised sun_path already
    // holds: with Linux's 108-byte sun_path, a 107-byte path fits and a 108-byte one fails.
    if (path.size() >= static_cast<qsizetype>(sizeof addr.sun_path))
        return fail(QStringLiteral("Слишком длинный путь канала: ") + pipePath());
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Credentials on every message tell an empty message from the end of the link.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }

    // A full backlog is a server without a free instance: wait a little for one.
    QDeadlineTimer deadline(waitTime > 0 ? waitTime : DefaultWaitMs);
    for (;;) {
        // A full listen backlog makes this nonblocking connect fail with EAGAIN; the loop retries
        // every 5 ms until the deadline, 50 ms by default.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            break;
        const int e = errno;
        if (e == EAGAIN && !deadline.hasExpired()) {
            QThread::msleep(5);
            continue;
        }
        ::close(fd);
        // A missing socket file, no listener, or a backlog still full at the deadline give false
        // with an empty error: the silent "not there yet" case.
        if (e == ENOENT || e == ECONNREFUSED || e == EAGAIN)
            return false;
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }

    QString reason;
    if (!peerTrusted(fd, m_peerUser, &reason)) {
        ::close(fd);
        // Unlike the socket errors above, a trust failure is also kept in errorString.
        m_errorString = reason;
        return fail(reason);
    }

    // Gathering state is reset so a partial message from an earlier connection cannot be completed
    // on this one.
    m_fd = fd;
    m_gathered.clear();
    m_gathering = false;
    // Without start no notifier is made, so nothing in this class reads the socket.
    if (start) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TPipeClient::readPending);
    }
    return true;
}

// Always answers false; a successful attempt is reported later by pipeConnected.
bool TPipeClient::connectNetwork(QString* error)
{
    auto fail = [this, error](const QString& reason) {
        m_errorString = reason;
        if (error)
            *error = reason;
        return false;
    };
    // While an attempt or a link is open, a repeated Connect starts nothing and reports nothing.
    if (m_link && m_link->isOpen())
        return false;
    // A NotLinked reason stored by linkEnded is handed to this one call and cleared, so the
    // following Connect starts a fresh attempt.
    if (!m_deferredError.isEmpty())
        return fail(std::exchange(m_deferredError, QString()));
    if (m_port <= 0 || m_port > 65535)
        return fail(QStringLiteral("Неверный порт канала: %1").arg(m_port));
    if (m_key.isEmpty()) {
        QString reason;
        if (!LinkWire::readKeyFile(m_keyFile, &m_key, &reason))
            return fail(reason);
    }
    // The link is made once and reused; its signals are connected only here, so later attempts do
    // not add duplicate handlers.
    if (!m_link) {
        m_link = new NetworkLink(this);
        connect(m_link, &NetworkLink::up, this, [this] {
            m_gathered.clear();
            m_gathering = false;
            emit pipeConnected();
            // Messages that came with or right after the first frame are read at once instead of
            // waiting for readable.
            readLink();
        });
        connect(m_link, &NetworkLink::readable, this, &TPipeClient::readLink);
        connect(m_link, &NetworkLink::ended, this, &TPipeClient::linkEnded);
    }
    m_link->setTimings(m_timings);
    m_link->open(m_serverName.trimmed(), static_cast<quint16>(m_port), m_key);
    return false;
}

void TPipeClient::readLink()
{
    QElapsedTimer clock;
    clock.start();
    // A pipeMessage slot may close the link, hence the isUp check on every turn.
    for (int n = 0; n < m_maxMessages; ++n) {
        if (!m_link || !m_link->isUp())
            return;
        QByteArray message;
        switch (m_link->next(&message)) {
        case NetworkLink::Pull::Message:
            handleMessage(message);
            break;
        case NetworkLink::Pull::Wait:
            // No further pass is scheduled here; the link's readable signal starts the next one.
            return;
        case NetworkLink::Pull::Ended:
            linkEnded();
            return;
        }
        if (m_maxMilliseconds > 0 && clock.elapsed() >= m_maxMilliseconds)
            break;
    }
    // Reached only when the count or the time slice cut the pass short; the zero-interval timer
    // resumes after other events have had their turn.
    m_readMore.start();
}

void TPipeClient::linkEnded()
{
    m_readMore.stop();
    // Called both from the ended signal and from readLink on Pull::Ended.
    switch (m_link->end()) {
    case NetworkLink::End::None:
        return;
    case NetworkLink::End::Absent:
        // Nobody there yet, as with a pipe that does not exist: silent.
        m_errorString = m_link->reason();
        return;
    // Nothing is emitted; the reason waits in m_deferredError for the next Connect.
    case NetworkLink::End::NotLinked:
        m_errorString = m_link->reason();
        m_deferredError = m_errorString;
        return;
    case NetworkLink::End::Closed:
        // A clean close emits only pipeDisconnect, unless closeLink finds a multi-packet message
        // cut short.
        closeLink(0);
        return;
    case NetworkLink::End::Broken:
        m_errorString = m_link->reason();
        closeLink(m_link->code());
        return;
    }
}

void TPipeClient::Disconnect()
{
    // Stops a scheduled read pass so no readLink runs after the teardown.
    m_readMore.stop();
    m_deferredError.clear();
    if (m_link)
        m_link->close();
    // The notifier is disabled and deleted before its descriptor is closed, so it never watches a
    // closed or reused fd.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // A partly gathered message is dropped silently here.
    m_gathered.clear();
    m_gathering = false;
}

void TPipeClient::closeLink(int errorCode)
{
    // The part of a multi-packet message received before the end is reported, not dropped unseen.
    if (m_gathering) {
        // With 4096 bytes gathered and a Closed end, errorString names 4096 bytes and the code
        // becomes EPROTO, so pipeError(EPROTO) precedes pipeDisconnect. With a Broken end the
        // link's reason is appended and its own code kept.
        m_errorString = QStringLiteral("Связь закрыта посреди составного сообщения: получено %1 байт, сообщение "
                                       "не принято")
                            .arg(m_gathered.size())
                        + (m_errorString.isEmpty() || errorCode == 0 ? QString() : QStringLiteral("; ") + m_errorString);
        errorCode = errorCode != 0 ? errorCode : EPROTO;
    }
    // Teardown comes before the signals, so their slots already see a disconnected client and may
    // call Connect again.
    Disconnect();
    if (errorCode != 0)
        emit pipeError(errorCode);
    emit pipeDisconnect();
}

void TPipeClient::readPending()
{
    QElapsedTimer clock;
    clock.start();
    if (!m_receiver)
        m_receiver = std::make_unique<PipeReceiver>();
    int handled = 0;
    // m_fd is checked again each round because a pipeMessage slot may call Disconnect.
    while (handled < m_maxMessages && m_fd >= 0) {
        const int count = m_receiver->receive(m_fd, m_maxMessages - handled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                const int e = errno;
                m_errorString = QString::fromLocal8Bit(std::strerror(e));
                closeLink(e);
                return;
            }
            // The pipe holds only a few messages: in a burst the next ones are a
            // moment away, and waiting for them here costs less than a pass of
            // the event loop. Within the slice only.
            if (clock.elapsed() >= m_maxMilliseconds || !waitReadable(m_fd, BurstWaitMs))
                return;
            // Data arrived within 1 ms, so read again. With a slice of 0 the elapsed check is
            // always met and no wait happens.
            continue;
        }
        // A slot of pipeMessage may close the link: the rest of the batch goes with it.
        for (int i = 0; i < count && m_fd >= 0; ++i, ++handled) {
            // A 0-byte message without credentials is the server's end: the link closes and the
            // rest of the batch is dropped.
            if (m_receiver->ended(i)) {
                closeLink(0);
                return;
            }
            handleMessage(m_receiver->message(i));
        }
        if (m_maxMilliseconds > 0 && clock.elapsed() >= m_maxMilliseconds)
            return;
    }
}

void TPipeClient::handleMessage(const QByteArray& message)
{
    QByteArray kind;
    if (controlKind(message, &kind)) {
        // STMB starts a fresh gather and drops any unfinished one.
        if (kind == "STMB") {
            m_gathered.clear();
            m_gathering = true;
        } else if (kind == "ETMB") {
            // An ETMB with no STMB before it is ignored.
            if (m_gathering) {
                // Moving out and then assigning an empty array leaves m_gathered known to be
                // empty. State is reset before the emit, so a slot that re-enters sees no gather
                // in progress.
                const QByteArray whole = std::move(m_gathered);
                m_gathered = QByteArray();
                m_gathering = false;
                emit pipeMessage(whole);
            }
        } else {
            // Any other control kind abandons a gather in progress. Every 16-byte message that
            // matches the control pattern is consumed here and never delivered as data.
            m_gathered.clear();
            m_gathering = false;
        }
        return;
    }
    if (m_gathering) {
        // Only the head of a message is ever read; an endless one is cut, not kept.
        const qsizetype room = MemoryThrottle - m_gathered.size();
        if (room > 0)
            m_gathered.append(message.constData(), std::min(room, message.size()));
        return;
    }
    emit pipeMessage(message);
}
