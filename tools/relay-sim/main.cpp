// relay-sim: a stand-in for the relay server. See --help.

#include "base/programversion.h"
#include "recordmaker.h"
#include "relayend.h"
#include "simoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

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

using Send = std::function<bool(const QByteArray&)>;

// A record, either as one message or as STMB, parts, ETMB.
bool sendRecord(const Send& send, const QByteArray& record, bool multi, int parts)
{
    if (!multi)
        return send(record);
    if (!send(RecordMaker::control("STMB")))
        return false;
    const qsizetype step = (record.size() + parts - 1) / parts;
    for (qsizetype at = 0; at < record.size(); at += step) {
        if (!send(record.mid(at, step)))
            return false;
    }
    return send(RecordMaker::control("ETMB"));
}

// Sleeps until the given moment; false when the workstation hangs up meanwhile.
bool pause(int fd, qint64 untilMs, const QElapsedTimer& clock)
{
    while (!stopRequested) {
        const qint64 left = untilMs - clock.elapsed();
        if (left <= 0)
            return true;
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 100))) > 0
            && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("relay-sim"));
    const QStringList arguments = QCoreApplication::arguments();
    if (printVersionIfAsked(arguments, "relay-sim"))
        return 0;
    SimOptions o;
    QString message;
    bool help = false;
    if (!parseSimOptions(arguments, &o, &message, &help)) {
        std::fprintf(help ? stdout : stderr, "%s\n", message.toLocal8Bit().constData());
        return help ? 0 : 2;
    }
    if (o.printIds) {
        for (const QString& id : o.ids)
            std::printf("%s\n", id.toLocal8Bit().constData());
        return 0;
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    const bool network = o.listenPort > 0;
    QByteArray key;
    if (network && !RelayLink::readKeyFile(o.keyFile, &key, &message)) {
        std::fprintf(stderr, "relay-sim: %s\n", message.toLocal8Bit().constData());
        return 2;
    }
    const QString path = network ? QStringLiteral("port %1").arg(o.listenPort) : pipePath(o);
    const int listener = network ? listenTcp(o.listenPort, &message) : listenOn(path, o.socketMode, &message);
    if (listener < 0) {
        std::fprintf(stderr, "relay-sim: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
    note(o, QStringLiteral("serving %1 for %2 devices").arg(path).arg(o.ids.size()));

    RecordMaker maker(o);
    QStringList order;                  // identifiers in first-seen order
    QHash<QString, qint64> sent;
    QHash<QString, int> counters;
    for (const QString& id : o.ids) {
        if (!sent.contains(id)) {
            order << id;
            sent.insert(id, 0);
            counters.insert(id, o.counterStart);
        }
    }
    int shortLeft = o.shortMessages;
    int garbageLeft = o.garbageMessages;
    int emptyLeft = o.emptyIdMessages;
    int emptyCounter = o.counterStart;

    qint64 total = 0;
    qint64 next = 0;                    // position in o.ids of the next record
    bool started = false;
    QElapsedTimer clock;
    const double perSecond = o.rate * static_cast<double>(o.ids.size());
    bool done = false;

    while (!done && !stopRequested) {
        const int fd = acceptClient(listener, o);
        if (fd < 0)
            break;
        std::unique_ptr<RelayEnd> link;
        if (network) {
            link = std::make_unique<RelayEnd>(fd, key, &stopRequested);
            if (!link->handshake()) {
                note(o, QStringLiteral("workstation refused: ") + link->reason());
                continue;
            }
        }
        const Send send = link ? Send([&link](const QByteArray& m) { return link->send(m); })
                               : Send([fd](const QByteArray& m) { return sendMessage(fd, m); });
        note(o, QStringLiteral("workstation connected"));
        if (!started) {
            clock.start();
            started = true;
        }
        bool linkUp = true;
        while (linkUp && !stopRequested) {
            if (o.count > 0 && total >= o.count) {
                done = true;
                break;
            }
            if (o.duration > 0 && clock.elapsed() >= o.duration * 1000) {
                done = true;
                break;
            }
            if (perSecond > 0) {
                const auto until = static_cast<qint64>(static_cast<double>(total) * 1000.0 / perSecond);
                if (!(link ? link->pause(until, clock) : pause(fd, until, clock))) {
                    linkUp = false;
                    break;
                }
            }
            const QString& id = o.ids.at(static_cast<int>(next % o.ids.size()));
            const QByteArray record = maker.record(id, counters.value(id));
            if (!sendRecord(send, record, maker.nextIsMulti(), o.multiParts)) {
                linkUp = false;
                break;
            }
            ++sent[id];
            ++counters[id];
            ++total;
            ++next;

            // The malformed messages asked for go between the records.
            if (shortLeft > 0) {
                linkUp = send(maker.shortMessage());
                shortLeft -= linkUp ? 1 : 0;
            } else if (garbageLeft > 0) {
                linkUp = send(maker.garbageMessage());
                garbageLeft -= linkUp ? 1 : 0;
            } else if (emptyLeft > 0) {
                linkUp = send(maker.emptyIdRecord(emptyCounter));
                if (linkUp) {
                    --emptyLeft;
                    ++emptyCounter;
                }
            }
        }
        const QString reason = link ? link->reason() : QString();
        if (link) {
            link->finish();
            link.reset();
        } else {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        if (!linkUp && !stopRequested) {
            note(o, QStringLiteral("workstation disconnected") + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
            if (o.once)
                break;
        }
    }

    ::close(listener);
    if (!network)
        ::unlink(QFile::encodeName(path).constData());
    key.fill('\0');

    for (const QString& id : order)
        std::printf("%s\t%lld\n", id.toLocal8Bit().constData(), static_cast<long long>(sent.value(id)));
    std::fflush(stdout);
    const double seconds = started ? static_cast<double>(clock.elapsed()) / 1000.0 : 0.0;
    note(o, QStringLiteral("sent %1 records in %2 s; short %3, garbage %4, empty id %5")
                .arg(total)
                .arg(seconds, 0, 'f', 3)
                .arg(o.shortMessages - shortLeft)
                .arg(o.garbageMessages - garbageLeft)
                .arg(o.emptyIdMessages - emptyLeft));
    return 0;
}
