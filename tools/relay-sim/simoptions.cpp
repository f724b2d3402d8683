#include "simoptions.h"

#include <QCommandLineParser>
#include <QFile>

QStringList generatedIds(const QString& seed, int rows, int cols)
{
    const int total = std::max(1, rows) * std::max(1, cols);
    const int width = static_cast<int>(QString::number(total).size());
    QStringList ids;
    for (int i = 1; i <= total; ++i)
        ids << seed + QString::number(i).rightJustified(width, QLatin1Char('0'));
    return ids;
}

namespace {

bool readIds(const QString& path, QStringList* ids, QString* message)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString id = QString::fromUtf8(line).trimmed();
        if (!id.isEmpty() && !id.startsWith(QLatin1Char('#')))
            *ids << id;
    }
    if (ids->isEmpty()) {
        *message = QStringLiteral("no identifiers in %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

bool parseSimOptions(const QStringList& arguments, SimOptions* o, QString* message, bool* help)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Stand-in relay server: serves a pipe (a SOCK_SEQPACKET socket at DIR/NAME) and sends device\n"
        "records of 632 bytes for a rack of devices, round robin, to the workstation that connects.\n"
        "It waits for the workstation, and after a disconnection for the next one (unless --once).\n"
        "At the end (count or duration reached, SIGINT or SIGTERM) it prints one line per device:\n"
        "identifier TAB records sent. Notes go to stderr.\n"
        "With --listen it serves the network link instead (TCP, the relay's end of src/device/relaylink.md):\n"
        "the workstation must prove the site key of --key, as with orvek-relay-bridge.exe."));
    p.addHelpOption();
    const QCommandLineOption pipe(QStringLiteral("pipe"), QStringLiteral("Pipe name (default OrvekPipe)."), QStringLiteral("name"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Folder of the pipe (default $XDG_RUNTIME_DIR, else /tmp)."), QStringLiteral("dir"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Octal permissions of the pipe (default 600)."), QStringLiteral("octal"));
    const QCommandLineOption ids(QStringLiteral("ids"), QStringLiteral("Identifiers, one per line (# starts a comment)."), QStringLiteral("file"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Leading digits of generated identifiers (default 11111)."), QStringLiteral("text"));
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("Rack rows for generated identifiers (default 11)."), QStringLiteral("n"));
    const QCommandLineOption cols(QStringLiteral("cols"), QStringLiteral("Rack columns for generated identifiers (default 4)."), QStringLiteral("n"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Records per second per device; 0 sends as fast as possible (default 1)."), QStringLiteral("r"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Total records to send; 0 for no limit (default)."), QStringLiteral("n"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Seconds to run once connected; 0 for no limit (default)."), QStringLiteral("s"));
    const QCommandLineOption family(QStringLiteral("family"), QStringLiteral("Protocol family tag SignType: 4713, 15, 17, 57 (default 57)."), QStringLiteral("tag"));
    const QCommandLineOption invalid(QStringLiteral("invalid"), QStringLiteral("Percent of records with an invalid fix (default 0)."), QStringLiteral("pct"));
    const QCommandLineOption old(QStringLiteral("old"), QStringLiteral("Percent of records with an old fix (default 0)."), QStringLiteral("pct"));
    const QCommandLineOption events(QStringLiteral("events"), QStringLiteral("Event codes to cycle through, comma-separated."), QStringLiteral("codes"));
    const QCommandLineOption eventShare(QStringLiteral("event-share"), QStringLiteral("Percent of records carrying an event (default 100 with --events)."), QStringLiteral("pct"));
    const QCommandLineOption multi(QStringLiteral("multi"), QStringLiteral("Percent of records sent as multi-packet messages (STMB, parts, ETMB)."), QStringLiteral("pct"));
    const QCommandLineOption parts(QStringLiteral("parts"), QStringLiteral("Parts of a multi-packet message (default 3)."), QStringLiteral("n"));
    const QCommandLineOption shortMsgs(QStringLiteral("short"), QStringLiteral("Also send this many messages shorter than a record."), QStringLiteral("n"));
    const QCommandLineOption garbage(QStringLiteral("garbage"), QStringLiteral("Also send this many record-sized messages of random bytes (any identifier)."), QStringLiteral("n"));
    const QCommandLineOption emptyId(QStringLiteral("empty-id"), QStringLiteral("Also send this many records with an empty identifier."), QStringLiteral("n"));
    const QCommandLineOption counterStart(QStringLiteral("counter-start"), QStringLiteral("First message counter of every device (default 0)."), QStringLiteral("n"));
    const QCommandLineOption random(QStringLiteral("random-seed"), QStringLiteral("Seed of the random choices (default 1)."), QStringLiteral("n"));
    const QCommandLineOption once(QStringLiteral("once"), QStringLiteral("End when the workstation disconnects instead of waiting for it again."));
    const QCommandLineOption wait(QStringLiteral("wait"), QStringLiteral("Seconds to wait for the workstation to connect; 0 waits for ever (default)."), QStringLiteral("s"));
    const QCommandLineOption printIds(QStringLiteral("print-ids"), QStringLiteral("Print the identifiers, one per line in rack order, and end."));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Serve the network link on this TCP port (every address, IPv6 and IPv4) instead of a pipe."), QStringLiteral("port"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Site key file of the network link (orvek-tool link key)."), QStringLiteral("file"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No notes on stderr."));
    p.addOptions({pipe, dir, mode, ids, seed, rows, cols, rate, count, duration, family, invalid, old, events, eventShare,
                  multi, parts, shortMsgs, garbage, emptyId, counterStart, random, once, wait, printIds, listen, key, quiet});

    *help = false;
    if (!p.parse(arguments)) {
        *message = p.errorText();
        return false;
    }
    if (p.isSet(QStringLiteral("help"))) {
        *help = true;
        *message = p.helpText();
        return false;
    }

    bool ok = true;
    auto number = [&](const QCommandLineOption& option, double low, double high, double fallback) {
        if (!p.isSet(option))
            return fallback;
        bool good = false;
        const double value = p.value(option).toDouble(&good);
        if (!good || value < low || value > high) {
            if (ok)
                *message = QStringLiteral("bad value for --%1: %2").arg(option.names().first(), p.value(option));
            ok = false;
            return fallback;
        }
        return value;
    };

    if (p.isSet(pipe))
        o->pipeName = p.value(pipe);
    if (o->pipeName.isEmpty() || o->pipeName.contains(QLatin1Char('/')) || o->pipeName.contains(QLatin1Char('\\'))) {
        *message = QStringLiteral("invalid pipe name: %1").arg(o->pipeName);
        return false;
    }
    o->pipeDir = p.value(dir);
    if (p.isSet(mode)) {
        bool good = false;
        o->socketMode = p.value(mode).toInt(&good, 8);
        if (!good || o->socketMode < 0 || o->socketMode > 0777) {
            *message = QStringLiteral("bad value for --mode: %1").arg(p.value(mode));
            return false;
        }
    }
    if (p.isSet(seed))
        o->seed = p.value(seed);
    o->rows = static_cast<int>(number(rows, 1, 1000, o->rows));
    o->cols = static_cast<int>(number(cols, 1, 1000, o->cols));
    o->rate = number(rate, 0, 1e9, o->rate);
    o->count = static_cast<qint64>(number(count, 0, 9e15, 0));
    o->duration = number(duration, 0, 1e9, 0);
    if (p.isSet(family))
        o->family = p.value(family);
    o->invalidShare = number(invalid, 0, 100, 0);
    o->oldShare = number(old, 0, 100, 0);
    if (p.isSet(events)) {
        for (const QString& code : p.value(events).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool good = false;
            const int value = code.trimmed().startsWith(QLatin1String("0x"))
                ? static_cast<int>(code.trimmed().mid(2).toUInt(&good, 16))
                : code.trimmed().toInt(&good);
            if (!good) {
                *message = QStringLiteral("bad event code: %1").arg(code);
                return false;
            }
            o->events << value;
        }
    }
    o->eventShare = number(eventShare, 0, 100, o->events.isEmpty() ? 0 : 100);
    o->multiShare = number(multi, 0, 100, 0);
    o->multiParts = static_cast<int>(number(parts, 1, 632, o->multiParts));
    o->shortMessages = static_cast<int>(number(shortMsgs, 0, 1e9, 0));
    o->garbageMessages = static_cast<int>(number(garbage, 0, 1e9, 0));
    o->emptyIdMessages = static_cast<int>(number(emptyId, 0, 1e9, 0));
    o->counterStart = static_cast<int>(number(counterStart, -2147483648.0, 2147483647.0, 0));
    o->seedRandom = static_cast<unsigned>(number(random, 0, 4294967295.0, 1));
    o->once = p.isSet(once);
    o->waitClient = number(wait, 0, 1e9, 0);
    o->printIds = p.isSet(printIds);
    o->quiet = p.isSet(quiet);
    o->listenPort = static_cast<int>(number(listen, 1, 65535, -1));
    o->keyFile = p.value(key);
    if (!ok)
        return false;
    if (o->listenPort > 0 && o->keyFile.isEmpty() && !o->printIds) {
        *message = QStringLiteral("--listen needs --key: the network link has no unauthenticated mode");
        return false;
    }

    if (p.isSet(ids)) {
        o->idsFile = p.value(ids);
        if (!readIds(o->idsFile, &o->ids, message))
            return false;
    } else {
        o->ids = generatedIds(o->seed, o->rows, o->cols);
    }
    return true;
}
