// relay-sim: a stand-in for the relay server. See --help.

#include "linkserver.h"
#include "recordmaker.h"
#include "simoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <climits>
#include <functional>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

void note(const SimOptions& o, const QString& text)
{
    if (!o.quiet)
        std::fprintf(stderr, "relay-sim: %s\n", text.toLocal8Bit().constData());
}

QString pipePath(const SimOptions& o)
{
    QString dir = o.pipeDir;
    if (dir.isEmpty())
        dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    return QDir(dir).filePath(o.pipeName);
}

// A socket file left by an earlier run is removed; a live server is not disturbed.
int listenOn(const QString& path, int mode, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) {
        *error = QStringLiteral("pipe path too long: ") + path;
        return -1;
    }
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));

    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = QStringLiteral("not a socket, left alone: ") + path;
            return -1;
        }
        const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live) {
            *error = QStringLiteral("another server serves ") + path;
            return -1;
        }
        ::unlink(name.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const mode_t old = ::umask(0777 & ~static_cast<mode_t>(mode));
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 4) != 0) {
        *error = QStringLiteral("cannot serve %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    ::chmod(name.constData(), static_cast<mode_t>(mode));
    return fd;
}

// Waits for a workstation; -1 on stop or when the wait runs out.
int acceptClient(int listener, const SimOptions& o)
{
    QElapsedTimer waited;
    waited.start();
    while (!stopRequested) {
        if (o.waitClient > 0 && waited.elapsed() >= o.waitClient * 1000)
            return -1;
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                return fd;
        }
    }
    return -1;
}

// Sends one message; false when the workstation is gone or a stop was asked for.
bool sendMessage(int fd, const QByteArray& message)
{
    for (;;) {
        if (::send(fd, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL) == message.size())
            return true;
        if (errno == EINTR && !stopRequested)
            continue;
        return false;
    }
}

// The workstations a record goes to: the one client of the pipe, or every
// workstation linked over the network.
class Peers
{
public:
    virtual ~Peers() = default;
    // Waits for a workstation; false when none comes (stop, --wait ran out).
    virtual bool waitForOne() = 0;
    // Takes the workstations that arrived meanwhile: between records only.
    virtual void adopt() {}
    // One message to every workstation; false when none is left.
    virtual bool send(const QByteArray& message) = 0;
    // Waits until the clock reads untilMs; false when no workstation is left.
    virtual bool pause(qint64 untilMs, const QElapsedTimer& clock) = 0;
};

class PipePeer final : public Peers
{
public:
    PipePeer(int listener, const SimOptions& o) : m_listener(listener), m_options(o) {}
    ~PipePeer() override { drop(); }

    bool waitForOne() override
    {
        m_fd = acceptClient(m_listener, m_options);
        if (m_fd >= 0)
            note(m_options, QStringLiteral("workstation connected"));
        return m_fd >= 0;
    }
    bool send(const QByteArray& message) override { return m_fd >= 0 && (sendMessage(m_fd, message) || drop()); }
    bool pause(qint64 untilMs, const QElapsedTimer& clock) override
    {
        while (!stopRequested && m_fd >= 0) {
            const qint64 left = untilMs - clock.elapsed();
            if (left <= 0)
                return true;
            pollfd p{m_fd, POLLRDHUP, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 100))) > 0
                && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
                return drop();
        }
        return m_fd >= 0;
    }

private:
    bool drop()
    {
        if (m_fd < 0)
            return false;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
        if (!stopRequested)
            note(m_options, QStringLiteral("workstation disconnected"));
        return false;
    }

    int m_listener;
    const SimOptions& m_options;
    int m_fd = -1;
};

class NetworkPeers final : public Peers
{
public:
    NetworkPeers(int listener, const QByteArray& key, const SimOptions& o)
        : m_options(o), m_server(listener, key, &stopRequested, [&o](const QString& text) { note(o, text); })
    {
    }
    ~NetworkPeers() override
    {
        for (auto& link : m_links)
            link->finish();
    }

    bool waitForOne() override
    {
        const int waitMs = m_options.waitClient > 0 ? static_cast<int>(m_options.waitClient * 1000) : INT_MAX;
        if (!m_server.waitLinked(waitMs))
            return false;
        adopt();
        return !m_links.empty();
    }
    void adopt() override
    {
        for (auto& link : m_server.takeLinked()) {
            note(m_options, QStringLiteral("workstation connected"));
            m_links.push_back(std::move(link));
        }
    }
    bool send(const QByteArray& message) override
    {
        return each([&message](RelayEnd& link) { return link.send(message); });
    }
    bool pause(qint64 untilMs, const QElapsedTimer& clock) override
    {
        // Each link in turn, a short slice each, so that all keep their heartbeats.
        while (!stopRequested && clock.elapsed() < untilMs) {
            const qint64 slice = std::min(untilMs, clock.elapsed() + 20);
            if (!each([&](RelayEnd& link) { return link.pause(slice, clock); }))
                return false;
        }
        return !m_links.empty();
    }

private:
    // Runs the step on every link; a link it fails on is ended and dropped.
    bool each(const std::function<bool(RelayEnd&)>& step)
    {
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (step(**it)) {
                ++it;
                continue;
            }
            const QString reason = (*it)->reason();
            (*it)->finish();
            it = m_links.erase(it);
            if (!stopRequested)
                note(m_options, QStringLiteral("workstation disconnected")
                                    + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        }
        return !m_links.empty();
    }

    const SimOptions& m_options;
    LinkServer m_server;
    std::vector<std::unique_ptr<RelayEnd>> m_links;
};

// The records and malformed messages asked for, and what was sent of them.
class Feed final
{
public:
    explicit Feed(const SimOptions& o) : m_options(o), m_maker(o)
    {
        for (const QString& id : o.ids) {
            if (!m_sent.contains(id)) {
                m_order << id;
                m_sent.insert(id, 0);
                m_counters.insert(id, o.counterStart);
            }
        }
        m_shortLeft = o.shortMessages;
        m_garbageLeft = o.garbageMessages;
        m_emptyLeft = o.emptyIdMessages;
        m_emptyCounter = o.counterStart;
    }

    qint64 total() const { return m_total; }

    // The next record, and after it one malformed message while any is asked for.
    bool sendNext(Peers& peers)
    {
        const QString& id = m_options.ids.at(static_cast<int>(m_next % m_options.ids.size()));
        if (!sendRecord(peers, m_maker.record(id, m_counters.value(id)), m_maker.nextIsMulti()))
            return false;
        ++m_sent[id];
        ++m_counters[id];
        ++m_total;
        ++m_next;
        if (m_shortLeft > 0)
            return peers.send(m_maker.shortMessage()) && (--m_shortLeft, true);
        if (m_garbageLeft > 0)
            return peers.send(m_maker.garbageMessage()) && (--m_garbageLeft, true);
        if (m_emptyLeft > 0)
            return peers.send(m_maker.emptyIdRecord(m_emptyCounter)) && (--m_emptyLeft, ++m_emptyCounter, true);
        return true;
    }

    void report(double seconds) const
    {
        for (const QString& id : m_order)
            std::printf("%s\t%lld\n", id.toLocal8Bit().constData(), static_cast<long long>(m_sent.value(id)));
        std::fflush(stdout);
        note(m_options, QStringLiteral("sent %1 records in %2 s; short %3, garbage %4, empty id %5")
                            .arg(m_total)
                            .arg(seconds, 0, 'f', 3)
                            .arg(m_options.shortMessages - m_shortLeft)
                            .arg(m_options.garbageMessages - m_garbageLeft)
                            .arg(m_options.emptyIdMessages - m_emptyLeft));
    }

private:
    // A record, either as one message or as STMB, parts, ETMB.
    bool sendRecord(Peers& peers, const QByteArray& record, bool multi)
    {
        if (!multi)
            return peers.send(record);
        if (!peers.send(RecordMaker::control("STMB")))
            return false;
        const qsizetype step = (record.size() + m_options.multiParts - 1) / m_options.multiParts;
        for (qsizetype at = 0; at < record.size(); at += step) {
            if (!peers.send(record.mid(at, step)))
                return false;
        }
        return peers.send(RecordMaker::control("ETMB"));
    }

    const SimOptions& m_options;
    RecordMaker m_maker;
    QStringList m_order;                // identifiers in first-seen order
    QHash<QString, qint64> m_sent;
    QHash<QString, int> m_counters;
    int m_shortLeft = 0;
    int m_garbageLeft = 0;
    int m_emptyLeft = 0;
    int m_emptyCounter = 0;
    qint64 m_total = 0;
    qint64 m_next = 0;                  // position in ids of the next record
};

// Sends while a workstation is there; true when the count or the duration is reached.
bool sendWhileLinked(const SimOptions& o, Feed& feed, Peers& peers, const QElapsedTimer& clock)
{
    const double perSecond = o.rate * static_cast<double>(o.ids.size());
    while (!stopRequested) {
        if ((o.count > 0 && feed.total() >= o.count) || (o.duration > 0 && clock.elapsed() >= o.duration * 1000))
            return true;
        if (perSecond > 0) {
            const auto until = static_cast<qint64>(static_cast<double>(feed.total()) * 1000.0 / perSecond);
            if (!peers.pause(until, clock))
                return false;
        }
        peers.adopt();
        if (!feed.sendNext(peers))
            return false;
    }
    return false;
}

// Serves workstations until the feed is done, a stop, or --once after the first.
double serve(const SimOptions& o, Feed& feed, Peers& peers)
{
    QElapsedTimer clock;
    while (!stopRequested && peers.waitForOne()) {
        if (!clock.isValid())
            clock.start();
        if (sendWhileLinked(o, feed, peers, clock) || o.once)
            break;
    }
    return clock.isValid() ? static_cast<double>(clock.elapsed()) / 1000.0 : 0.0;
}

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int fail(const QString& message, int code)
{
    std::fprintf(stderr, "relay-sim: %s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("relay-sim"));
    SimOptions o;
    QString message;
    bool help = false;
    if (!parseSimOptions(QCoreApplication::arguments(), &o, &message, &help)) {
        std::fprintf(help ? stdout : stderr, "%s\n", message.toLocal8Bit().constData());
        return help ? 0 : 2;
    }
    if (o.printIds) {
        for (const QString& id : o.ids)
            std::printf("%s\n", id.toLocal8Bit().constData());
        return 0;
    }
    catchStopSignals();

    const bool network = o.listenPort > 0;
    QByteArray key;
    if (network && !LinkWire::readKeyFile(o.keyFile, &key, &message))
        return fail(message, 2);
    const QString path = network ? QStringLiteral("port %1").arg(o.listenPort) : pipePath(o);
    const int listener = network ? listenTcp(o.listenPort, &message) : listenOn(path, o.socketMode, &message);
    if (listener < 0)
        return fail(message, 1);
    note(o, QStringLiteral("serving %1 for %2 devices").arg(path).arg(o.ids.size()));

    Feed feed(o);
    double seconds = 0;
    if (network) {
        NetworkPeers peers(listener, key, o);
        seconds = serve(o, feed, peers);
    } else {
        PipePeer peer(listener, o);
        seconds = serve(o, feed, peer);
    }
    ::close(listener);
    if (!network)
        ::unlink(QFile::encodeName(path).constData());
    key.fill('\0');
    feed.report(seconds);
    return 0;
}
