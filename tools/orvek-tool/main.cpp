#include "commands.h"

#include "base/programfolder.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

int usage()
{
    QTextStream err(stderr);
    err << "usage: orvek-tool [--home DIR] COMMAND ...\n"
           "  decode FILE...                  short and full text form of every record\n"
           "  format PATTERN ARG...           apply a report pattern (i:42 f:1.5 s:text)\n"
           "  template-check FILE             sections and directives of a template\n"
           "  db init | add-model NAME | models | call NAME [ARG]\n"
           "  report --stock N | --zn KEY | --id KEY [--pdf]\n"
           "  import FILE                     factory numbers from a workbook\n"
           "  link key FILE                   a new site key for the network link to the relay\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    ProgramFolder::initFromArguments(app.arguments());
    for (int i = 0; i < args.size();) {
        if (args[i] == QLatin1String("--home") && i + 1 < args.size())
            args.remove(i, 2);
        else if (args[i].startsWith(QLatin1String("--home=")))
            args.remove(i);
        else
            ++i;
    }
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("decode"))
        return runDecode(args);
    if (command == QLatin1String("format"))
        return runFormat(args);
    if (command == QLatin1String("template-check"))
        return runTemplateCheck(args);
    if (command == QLatin1String("db"))
        return runDb(args);
    if (command == QLatin1String("report"))
        return runReport(args);
    if (command == QLatin1String("import"))
        return runImport(args);
    if (command == QLatin1String("link"))
        return runLink(args);
    return usage();
}
