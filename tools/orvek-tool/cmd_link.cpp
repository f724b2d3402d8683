#include "commands.h"

#include "link/linkwire.h"

#include <QTextStream>

// `link key FILE`: a new site key for the network link to the relay, readable
// by its owner only; an existing file is never overwritten.
int runLink(const QStringList& args)
{
    if (args.size() != 2 || args[0] != QLatin1String("key")) {
        QTextStream(stderr) << "usage: orvek-tool link key FILE\n";
        return 2;
    }
    QString error;
    if (!LinkWire::writeNewKeyFile(args[1], &error)) {
        QTextStream(stderr) << "orvek-tool: " << error << '\n';
        return 1;
    }
    QTextStream(stdout) << "site key written to " << args[1]
                        << "; copy it to the relay's computer and name it in [Server] KeyFile\n";
    return 0;
}
