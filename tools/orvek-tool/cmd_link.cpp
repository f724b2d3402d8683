#include "commands.h"

#include "link/linkwire.h"

#include <QTextStream>

// `link key FILE`: a new site key for the network link to the relay, readable
// by its owner only; an existing file is never overwritten.
int runLink(const QStringList& args)
{
    if (args.size() != 2 || args[0] != QLatin1String("key")) {
        QTextStream(stderr) << "вызов: orvek-tool link key ФАЙЛ\n";
        return 2;
    }
    QString error;
    if (!LinkWire::writeNewKeyFile(args[1], &error)) {
        QTextStream(stderr) << "orvek-tool: " << error << '\n';
        return 1;
    }
    QTextStream(stdout) << "ключ площадки записан в " << args[1]
                        << "; скопируйте его на компьютер ретранслятора и укажите в [Server] KeyFile\n";
    return 0;
}
