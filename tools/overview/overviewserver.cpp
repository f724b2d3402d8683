/*
 * Serves the overview over HTTP on top of QAbstractHttpServer. handleRequest first passes each
 * request through refusal (method, Host name, password), then either opens an event stream or
 * builds a Reply with answer and writes it with send. The page files are read from resources once,
 * in the constructor, and LiveFeed::changed drives push, which writes each new state to every open
 * stream. The password check shares a cache of accepted credential hashes and a per-address list
 * of recent failures.
 */
#include "overviewserver.h"

#include "connectionlimits.h"
#include "livefeed.h"
#include "overviewlog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>

// The page's files are built into the library; a static library keeps them
// only when asked for by name.
static void initOverviewResources()
{
    Q_INIT_RESOURCE(overview);
}

namespace {

constexpr int MaxFailures = 10;        // wrong passwords from one address ...
constexpr qint64 FailureWindowMs = 60000;   // ... within this time
// Bounds m_acceptedKeys: when the set reaches this size it is cleared whole.
constexpr int MaxAcceptedKeys = 64;
// A stats period with more days than this between from and to is refused with 400.
constexpr qint64 MaxPeriodDays = 3660;

QByteArray text(const QString& s)
{
    // Every plain-text body ends with a newline.
    return s.toUtf8() + '\n';
}

QString peerOf(const QHttpServerRequest& request, const QTcpSocket* socket)
{
    // Gives "address:port"; passwordAccepted later strips the port with section(':', 0, -2), which
    // keeps the colons of an IPv6 address.
    return request.remoteAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
}

QByteArray streamEvent(const QByteArray& json)
{
    // One server-sent event named "live"; the blank line ends the event.
    return "event: live\ndata: " + json + "\n\n";
}

// Headers of every answer: nothing but this service's own files runs in the page.
const QList<QPair<QByteArray, QByteArray>> CommonHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
};

} // namespace

OverviewServer::OverviewServer(LiveFeed& feed, StatsSource stats, AccessRules access, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_feed(feed)
    , m_stats(std::move(stats))
    , m_access(std::move(access))
{
    // Must run before the resource files are opened below.
    initOverviewResources();
    const QList<std::array<const char*, 3>> files = {
        {"/", ":/web/index.html", "text/html; charset=utf-8"},
        {"/overview.js", ":/web/overview.js", "text/javascript; charset=utf-8"},
        {"/overview.css", ":/web/overview.css", "text/css; charset=utf-8"},
    };
    for (const auto& [path, resource, type] : files) {
        QFile file(QString::fromLatin1(resource));
        // A resource that cannot be opened is left out, and its path then falls through to 404.
        if (file.open(QIODevice::ReadOnly))
            m_files.insert(QString::fromLatin1(path), {QByteArray(type), file.readAll()});
    }
    // Every change of the feed is written to all open streams.
    connect(&m_feed, &LiveFeed::changed, this, &OverviewServer::push);
}

bool OverviewServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The library would hand an upgraded connection on; none is served.
    if (request.value(QByteArrayLiteral("upgrade")).size() > 0)
        return false;
    // Refusals come first, so neither a stream nor a file is served before method, host and
    // password have passed.
    if (const std::optional<Reply> refused = refusal(request, peerOf(request, socket))) {
        send(request, socket, *refused);
        return true;
    }
    // /events keeps the socket open for pushes instead of answering once.
    if (request.url().path() == QLatin1String("/events")) {
        openStream(request, socket);
        return true;
    }
    send(request, socket, answer(request, socket));
    return true;
}

void OverviewServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    OverviewLog::refused(peerOf(request, socket), QStringLiteral("соединение другого протокола"));
    send(request, socket, {400, "text/plain; charset=utf-8", text(QStringLiteral("Запрос не поддерживается")), {}});
    // After the 400 answer the connection is closed.
    socket->disconnectFromHost();
}

std::optional<OverviewServer::Reply> OverviewServer::refusal(const QHttpServerRequest& request, const QString& peer)
{
    // Every refusal is logged and carries Connection: close, so send also closes the socket.
    auto refuse = [&](int status, const QString& reason, const QString& shown) {
        OverviewLog::refused(peer, reason);
        return Reply{status, "text/plain; charset=utf-8", text(shown), {{"Connection", "close"}}};
    };
    if (request.method() != QHttpServerRequest::Method::Get)
        return refuse(405, QStringLiteral("метод не GET"), QStringLiteral("Только чтение"));
    // Compared lower-cased with the configured "name:port" list; an empty list admits any Host.
    const QString host = QString::fromLatin1(request.value(QByteArrayLiteral("host"))).toLower();
    if (!m_access.hosts.isEmpty() && !m_access.hosts.contains(host))
        return refuse(421, QStringLiteral("чужое имя сервера «%1»").arg(host.left(100)), QStringLiteral("Неверное имя сервера"));
    // The password is checked only when one is stored.
    if (m_access.password && !passwordAccepted(request.value(QByteArrayLiteral("authorization")), peer)) {
        Reply reply = refuse(401, QStringLiteral("нет пароля или он неверен"), QStringLiteral("Нужен пароль"));
        reply.headers = {{"WWW-Authenticate", "Basic realm=\"Orvek\", charset=\"UTF-8\""}};
        return reply;
    }
    return std::nullopt;
}

bool OverviewServer::passwordAccepted(const QByteArray& authorization, const QString& peer)
{
    if (!authorization.startsWith("Basic "))
        return false;
    // A password once checked is known by its hash; the slow derivation runs
    // only for new credentials, and not for an address that keeps guessing.
    const QByteArray key = QCryptographicHash::hash(authorization, QCryptographicHash::Sha256);
    // A cached credential skips both the failure limit and the PBKDF2 derivation.
    if (m_acceptedKeys.contains(key))
        return true;
    const QString address = peer.section(QLatin1Char(':'), 0, -2);
    QList<qint64>& failures = m_failures[address];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Failures older than the window are dropped before counting; with 10 still inside it, the
    // request is refused without deriving.
    failures.removeIf([now](qint64 at) { return now - at > FailureWindowMs; });
    if (failures.size() >= MaxFailures)
        return false;
    // Skips "Basic " (6 bytes). Only the text after the first colon is checked as the password;
    // the user name is ignored.
    const QByteArray decoded = QByteArray::fromBase64(authorization.mid(6));
    const qsizetype colon = decoded.indexOf(':');
    if (colon >= 0 && PasswordFile::matches(*m_access.password, QString::fromUtf8(decoded.mid(colon + 1)))) {
        // At 64 keys the whole set is cleared, so it stays bounded; a cleared client pays one
        // derivation again.
        if (m_acceptedKeys.size() >= MaxAcceptedKeys)
            m_acceptedKeys.clear();
        m_acceptedKeys.insert(key);
        return true;
    }
    // Only a wrong password counts as a failure; a header without "Basic " returned earlier and is
    // not counted.
    failures.append(now);
    return false;
}

OverviewServer::Reply OverviewServer::answer(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    // Built-in files are looked up first, then the two API paths.
    const auto file = m_files.constFind(path);
    if (file != m_files.cend())
        return {200, file->first, file->second, {}};
    if (path == QLatin1String("/api/live"))
        return {200, "application/json", m_feed.current(), {}};
    if (path == QLatin1String("/api/stats"))
        return stats(request);
    OverviewLog::refused(peerOf(request, socket), QStringLiteral("нет такой страницы «%1»").arg(path.left(100)));
    return {404, "text/plain; charset=utf-8", text(QStringLiteral("Нет такой страницы")), {}};
}

OverviewServer::Reply OverviewServer::stats(const QHttpServerRequest& request)
{
    const QUrlQuery query(request.url());
    auto dateOf = [&](const QString& name) {
        const QString value = query.queryItemValue(name);
        // A missing parameter means today; a malformed one gives an invalid date, which is refused
        // below.
        return value.isEmpty() ? QDate::currentDate() : QDate::fromString(value, Qt::ISODate);
    };
    const QDate from = dateOf(QStringLiteral("from"));
    const QDate to = dateOf(QStringLiteral("to"));
    // from equal to to is a one-day period and is allowed; from after to, or more than
    // MaxPeriodDays apart, gets 400.
    if (!from.isValid() || !to.isValid() || from > to || from.daysTo(to) > MaxPeriodDays) {
        OverviewLog::refused(request.remoteAddress().toString(), QStringLiteral("неверный период"));
        return {400, "text/plain; charset=utf-8", text(QStringLiteral("Неверный период")), {}};
    }
    return {200, "application/json", m_stats(from, to), {}};
}

void OverviewServer::send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    // The common headers go first, then the reply's own, then type and length.
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    for (const auto& [name, value] : CommonHeaders)
        responder.writeHeader(name, value);
    for (const auto& [name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Type", reply.type);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
    // Tells the socket's connection guard, when it has one, that a request was answered.
    if (auto* guard = ConnectionGuard::of(socket))
        guard->requestAnswered();
    // Statuses of 400 and up close the connection except 404, which keeps it for the next request;
    // a client that sends Connection: close is closed too.
    const bool close = reply.status >= 400 && reply.status != 404;
    if (close || request.value(QByteArrayLiteral("connection")).toLower().contains("close"))
        socket->disconnectFromHost();
}

void OverviewServer::openStream(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Destroyed sockets leave null QPointers; removing them first makes the count current.
    m_streams.removeAll(nullptr);
    if (m_streams.size() >= MaxStreams) {
        OverviewLog::refused(peerOf(request, socket), QStringLiteral("потоков больше %1").arg(MaxStreams));
        send(request, socket, {503, "text/plain; charset=utf-8", text(QStringLiteral("Слишком много страниц")), {}});
        return;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    for (const auto& [name, value] : CommonHeaders)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Type", "text/event-stream; charset=utf-8");
    // retry asks the browser to reconnect after 2000 ms; the current state goes out at once, so
    // the page does not wait for the next change.
    responder.writeBody("retry: 2000\n\n" + streamEvent(m_feed.current()));
    // The answer has no Content-Length and stays open; the guard is told that the socket now
    // streams.
    if (auto* guard = ConnectionGuard::of(socket))
        guard->streaming();
    // Kept as a QPointer, so a socket deleted later turns null instead of dangling.
    m_streams.append(socket);
    emit streamOpened();
}

void OverviewServer::push(const QByteArray& json)
{
    const QByteArray message = streamEvent(json);
    m_streams.removeAll(nullptr);
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_streams)) {
        // A socket that is no longer connected but still exists is skipped, not removed.
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // A page that reads nothing is not kept in memory.
        if (socket->bytesToWrite() > MaxPendingStreamBytes) {
            // With more than MaxPendingStreamBytes queued, the guard refuses the socket and
            // nothing more is queued for it.
            if (auto* guard = ConnectionGuard::of(socket))
                guard->refuse(QStringLiteral("страница не читает поток"));
            continue;
        }
        socket->write(message);
    }
}
