#include "overviewoptions.h"

OverviewOptions OverviewOptions::parse(const QStringList& arguments, QString* error)
{
    OverviewOptions options;
    // Starts at 1 to skip the program name. value() moves i past the argument it takes, so a flag
    // and its value are read in one step.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // On a missing value it sets error and leaves the target unchanged; the error check at the
        // end of the loop body then stops the scan.
        auto value = [&](QString* into) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("нет значения у %1").arg(arg);
                return;
            }
            *into = arguments[++i];
        };
        QString text;
        if (arg == QLatin1String("--home")) {
            // The value of --home is only taken here, so it is not read as an unknown parameter.
            value(&text);   // the program folder is taken before
        } else if (arg == QLatin1String("--listen")) {
            value(&text);
            // The last colon splits host from port, so IPv6 hosts keep their colons: "[::1]:8443"
            // gives host "[::1]", then "::1", and port 8443.
            const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
            // colon > 0 also rejects an empty host, as in ":8080", and a text with no colon at
            // all.
            bool ok = colon > 0;
            const uint port = ok ? text.mid(colon + 1).toUInt(&ok) : 0;
            QString host = text.left(colon);
            if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
                host = host.mid(1, host.size() - 2);
            if (!ok || port == 0 || port > 65535 || !options.address.setAddress(host))
                *error = QStringLiteral("--listen ждет АДРЕС:ПОРТ, а не «%1»").arg(text);
            options.port = quint16(port);
        } else if (arg == QLatin1String("--cert")) {
            value(&options.certFile);
        } else if (arg == QLatin1String("--key")) {
            value(&options.keyFile);
        } else if (arg == QLatin1String("--poll-ms")) {
            value(&text);
            // Text that is not a number gives 0, which then fails the range check.
            options.pollMs = text.toInt();
            if (options.pollMs < 100 || options.pollMs > 60000)
                *error = QStringLiteral("--poll-ms от 100 до 60000");
        } else if (arg == QLatin1String("--set-password")) {
            options.setPassword = true;
        } else if (arg.startsWith(QLatin1String("--home="))) {
            continue;
        } else {
            *error = QStringLiteral("неизвестный параметр %1").arg(arg);
        }
        if (!error->isEmpty())
            break;
    }
    // Checked only when nothing else failed: giving just one of --cert and --key is an error.
    if (error->isEmpty() && options.certFile.isEmpty() != options.keyFile.isEmpty())
        *error = QStringLiteral("--cert и --key задаются вместе");
    return options;
}

QString OverviewOptions::usage()
{
    return QStringLiteral(
        "usage: orvek-overview [--home DIR] [--listen ADDR:PORT] [--cert FILE --key FILE] [--poll-ms N]\n"
        "       orvek-overview [--home DIR] --set-password   (the password from standard input)\n"
        "Serves the department overview page; 127.0.0.1:8080 by default. Any other address\n"
        "needs TLS (--cert, --key) and a password set with --set-password.\n");
}
