/*
 * Turns relay-sim's command line into SimOptions. parseSimOptions checks the pipe options first,
 * then the event codes, then the numeric values, since the event share's default depends on
 * whether codes were given; it then requires a key with --listen and finally takes identifiers
 * from the --ids file or generates a rack of them. Each step stops at the first bad value and
 * leaves its message.
 */
#include "simoptions.h"

#include <QCommandLineParser>
#include <QFile>

QStringList generatedIds(const QString& seed, int rows, int cols)
{
    // Rows and columns below 1 count as 1. The width is the digit count of the total: seed 11111
    // with 11 x 4 gives 44 ids of width 2, from 1111101 to 1111144.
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
    // Trimming also drops the carriage return of CRLF lines; a # starts a comment only at the
    // start of a trimmed line.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString id = QString::fromUtf8(line).trimmed();
        if (!id.isEmpty() && !id.startsWith(QLatin1Char('#')))
            *ids << id;
    }
    // Identifiers are appended to the list passed in; a file that yields none is an error.
    if (ids->isEmpty()) {
        *message = QStringLiteral("no identifiers in %1").arg(path);
        return false;
    }
    return true;
}

// The command line's options; values are read by their first name.
void addOptions(QCommandLineParser& p)
{
    // Without a value name the option is a switch that takes no argument.
    const auto option = [&p](const char* name, const char* text, const char* value = nullptr) {
        p.addOption(value ? QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(text), QString::fromLatin1(value))
                          : QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(text)));
    };
    option("pipe", "Pipe name (default OrvekPipe).", "name");
    option("dir", "Folder of the pipe (default $XDG_RUNTIME_DIR, else /tmp).", "dir");
    option("mode", "Octal permissions of the pipe (default 600).", "octal");
    option("ids", "Identifiers, one per line (# starts a comment).", "file");
    option("seed", "Leading digits of generated identifiers (default 11111).", "text");
    option("rows", "Rack rows for generated identifiers (default 11).", "n");
    option("cols", "Rack columns for generated identifiers (default 4).", "n");
    option("rate", "Records per second per device; 0 sends as fast as possible (default 1).", "r");
    option("count", "Total records to send; 0 for no limit (default).", "n");
    option("duration", "Seconds to run once connected; 0 for no limit (default).", "s");
    option("family", "Protocol family tag SignType: 4713, 15, 17, 57 (default 57).", "tag");
    option("invalid", "Percent of records with an invalid fix (default 0).", "pct");
    option("old", "Percent of records with an old fix (default 0).", "pct");
    option("events", "Event codes to cycle through, comma-separated.", "codes");
    option("event-share", "Percent of records carrying an event (default 100 with --events).", "pct");
    option("multi", "Percent of records sent as multi-packet messages (STMB, parts, ETMB).", "pct");
    option("parts", "Parts of a multi-packet message (default 3).", "n");
    option("short", "Also send this many messages shorter than a record.", "n");
    option("garbage", "Also send this many record-sized messages of random bytes (any identifier).", "n");
    option("empty-id", "Also send this many records with an empty identifier.", "n");
    option("counter-start", "First message counter of every device (default 0).", "n");
    option("random-seed", "Seed of the random choices (default 1).", "n");
    option("once", "End when the workstation disconnects instead of waiting for it again.");
    option("wait", "Seconds to wait for the workstation to connect; 0 waits for ever (default).", "s");
    option("print-ids", "Print the identifiers, one per line in rack order, and end.");
    option("listen", "Serve the network link on this TCP port (every address, IPv6 and IPv4) instead of a pipe.", "port");
    option("key", "Site key file of the network link (orvek-tool link key).", "file");
    option("quiet", "No notes on stderr.");
}

// Numbers of the command line within their bounds; the first bad one is told.
class NumberReader
{
public:
    NumberReader(const QCommandLineParser& p, QString* message) : m_parser(p), m_message(message) {}
    bool ok() const { return m_ok; }

    // Returns fallback when the option is unset. Values parse as doubles with inclusive bounds and
    // integer fields truncate afterwards, so --rows 2.9 gives 2. A bad value also returns
    // fallback, clears ok for good and keeps only the first message: --rows 0 gives "bad value for
    // --rows: 0".
    double operator()(const char* name, double low, double high, double fallback)
    {
        const QString option = QString::fromLatin1(name);
        if (!m_parser.isSet(option))
            return fallback;
        bool good = false;
        const double value = m_parser.value(option).toDouble(&good);
        if (good && value >= low && value <= high)
            return value;
        if (m_ok)
            *m_message = QStringLiteral("bad value for --%1: %2").arg(option, m_parser.value(option));
        m_ok = false;
        return fallback;
    }

private:
    const QCommandLineParser& m_parser;
    QString* m_message;
    bool m_ok = true;
};

bool readPipeOptions(const QCommandLineParser& p, SimOptions* o, QString* message)
{
    if (p.isSet(QStringLiteral("pipe")))
        o->pipeName = p.value(QStringLiteral("pipe"));
    // The name must be a single path element, so the socket stays inside the chosen folder.
    if (o->pipeName.isEmpty() || o->pipeName.contains(QLatin1Char('/')) || o->pipeName.contains(QLatin1Char('\\'))) {
        *message = QStringLiteral("invalid pipe name: %1").arg(o->pipeName);
        return false;
    }
    o->pipeDir = p.value(QStringLiteral("dir"));
    if (p.isSet(QStringLiteral("mode"))) {
        bool good = false;
        // Parsed in base 8: "600" gives 0600, while "1000" gives 512 and is refused as above 0777.
        o->socketMode = p.value(QStringLiteral("mode")).toInt(&good, 8);
        if (!good || o->socketMode < 0 || o->socketMode > 0777) {
            *message = QStringLiteral("bad value for --mode: %1").arg(p.value(QStringLiteral("mode")));
            return false;
        }
    }
    return true;
}

bool readEvents(const QCommandLineParser& p, SimOptions* o, QString* message)
{
    // Codes are split on commas with empty pieces skipped; a lowercase 0x prefix reads hex,
    // anything else decimal: "5, 0x1F" gives 5 and 31, while "0X1F" is refused.
    for (const QString& code : p.value(QStringLiteral("events")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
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
    return true;
}

// The numbers and switches; false with the first bad value.
bool readValues(const QCommandLineParser& p, SimOptions* o, QString* message)
{
    NumberReader number(p, message);
    if (p.isSet(QStringLiteral("seed")))
        o->seed = p.value(QStringLiteral("seed"));
    // Rows, cols, rate and parts fall back to the struct's defaults; the other numbers fall back
    // to the literals given here.
    o->rows = static_cast<int>(number("rows", 1, 1000, o->rows));
    o->cols = static_cast<int>(number("cols", 1, 1000, o->cols));
    o->rate = number("rate", 0, 1e9, o->rate);
    o->count = static_cast<qint64>(number("count", 0, 9e15, 0));
    o->duration = number("duration", 0, 1e9, 0);
    if (p.isSet(QStringLiteral("family")))
        o->family = p.value(QStringLiteral("family"));
    o->invalidShare = number("invalid", 0, 100, 0);
    o->oldShare = number("old", 0, 100, 0);
    // With event codes and no --event-share every record carries an event; this needs readEvents
    // to have run first.
    o->eventShare = number("event-share", 0, 100, o->events.isEmpty() ? 0 : 100);
    o->multiShare = number("multi", 0, 100, 0);
    o->multiParts = static_cast<int>(number("parts", 1, 632, o->multiParts));
    o->shortMessages = static_cast<int>(number("short", 0, 1e9, 0));
    o->garbageMessages = static_cast<int>(number("garbage", 0, 1e9, 0));
    o->emptyIdMessages = static_cast<int>(number("empty-id", 0, 1e9, 0));
    o->counterStart = static_cast<int>(number("counter-start", -2147483648.0, 2147483647.0, 0));
    // The bounds are the ranges of int and of a 32-bit unsigned, the types the values are cast to.
    o->seedRandom = static_cast<unsigned>(number("random-seed", 0, 4294967295.0, 1));
    o->once = p.isSet(QStringLiteral("once"));
    o->waitClient = number("wait", 0, 1e9, 0);
    o->printIds = p.isSet(QStringLiteral("print-ids"));
    o->quiet = p.isSet(QStringLiteral("quiet"));
    // Stays -1 without --listen; a given port must be 1 to 65535.
    o->listenPort = static_cast<int>(number("listen", 1, 65535, -1));
    o->keyFile = p.value(QStringLiteral("key"));
    // Every value is read even after a bad one; only this result reports it.
    return number.ok();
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
        "With --listen it serves the network link instead (TCP, the relay's end of src/link/linkwire.md):\n"
        "every workstation that proves the site key of --key gets every record, as with\n"
        "orvek-relay-bridge.exe; several may be linked at once."));
    p.addHelpOption();
    addOptions(p);
    *help = false;
    // parse rather than process, so errors and help come back as a message instead of ending the
    // process.
    if (!p.parse(arguments)) {
        *message = p.errorText();
        return false;
    }
    // Help is a false return with help set and the help text as message.
    if (p.isSet(QStringLiteral("help"))) {
        *help = true;
        *message = p.helpText();
        return false;
    }
    if (!readPipeOptions(p, o, message) || !readEvents(p, o, message) || !readValues(p, o, message))
        return false;
    if (o->listenPort > 0 && o->keyFile.isEmpty() && !o->printIds) {
        *message = QStringLiteral("--listen needs --key: the network link has no unauthenticated mode");
        return false;
    }
    if (p.isSet(QStringLiteral("ids"))) {
        o->idsFile = p.value(QStringLiteral("ids"));
        // Identifiers from a file replace generation, so --seed, --rows and --cols then do not
        // shape the ids.
        return readIds(o->idsFile, &o->ids, message);
    }
    o->ids = generatedIds(o->seed, o->rows, o->cols);
    return true;
}
