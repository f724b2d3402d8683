// relay-sim: a stand-in for the relay server. See --help.

#include "feed.h"
#include "peers.h"
#include "pipeserver.h"
#include "simoptions.h"
#include "simshared.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Set by SIGINT or SIGTERM and polled by every wait loop in the sender, the peers and the pipe
// server.
volatile std::sig_atomic_t stopRequested = 0;

void note(const SimOptions& o, const QString& text)
{
    if (!o.quiet)
        std::fprintf(stderr, "relay-sim: %s\n", text.toLocal8Bit().constData());
}

namespace {

void onSignal(int)
{
    stopRequested = 1;
}

// Sends while a workstation is there; true when the count or the duration is reached.
bool sendWhileLinked(const SimOptions& o, Feed& feed, Peers& peers, const QElapsedTimer& clock)
{
    // Records per second across all identifiers: rate 2 with 5 ids gives 10 per second.
    const double perSecond = o.rate * static_cast<double>(o.ids.size());
    while (!stopRequested) {
        if ((o.count > 0 && feed.total() >= o.count) || (o.duration > 0 && clock.elapsed() >= o.duration * 1000))
            return true;
        if (perSecond > 0) {
            // Pacing follows a schedule counted from the first connection, not a gap per record:
            // after 25 records at 10 per second the next waits until 2500 ms on the clock, so slow
            // sends are made up, and after a reconnect gap the backlog goes out without pauses.
            const auto until = static_cast<qint64>(static_cast<double>(feed.total()) * 1000.0 / perSecond);
            if (!peers.pause(until, clock))
                return false;
        }
        // New workstations are taken only here, before a record, so none starts inside a split
        // record.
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
        // The clock starts with the first workstation and runs on across later ones, so waiting
        // before then is not counted in the duration or in the reported seconds.
        if (!clock.isValid())
            clock.start();
        if (sendWhileLinked(o, feed, peers, clock) || o.once)
            break;
    }
    return clock.isValid() ? static_cast<double>(clock.elapsed()) / 1000.0 : 0.0;
}

void catchStopSignals()
{
    // sa_flags stays zero, without SA_RESTART, so a signal interrupts a blocking call with EINTR,
    // which sendMessage checks against stopRequested.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int fail(const QString& message, int code)
{
    // Printed even with quiet set, unlike note.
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
        // The peers live only inside this block, so their threads and links have ended before the
        // listener is closed below.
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
