#include "commands.h"

#include "base/programfolder.h"
#include "base/programversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace {

int usage()
{
    QTextStream err(stderr);
    err << "usage: orvek-tool [--home DIR] COMMAND ...\n"
           "       orvek-tool --version | --help\n"
           "  decode FILE...                  short and full text form of every record\n"
           "  format PATTERN ARG...           apply a report pattern (i:42 f:1.5 s:text)\n"
           "  template-check FILE             sections and directives of a template\n"
           "  db init                         create or upgrade the database of orvekm.ini\n"
           "  db add-model NAME | db models   add a model, list the models\n"
           "  db call NAME [ARG]              a result function (ARG: its number, when it takes one)\n"
           "  db call ModelYield FROM TO      the yield of every model, dates as YYYY-MM-DD\n"
           "  db prune --before YYYY-MM-DD [--vacuum]\n"
           "                                  remove the traffic of closed phases before the date\n"
           "  report --stock N | --zn KEY | --id KEY [--pdf]\n"
           "  import FILE                     factory numbers from a workbook\n"
           "  link key FILE                   a new site key for the network link to the relay\n"
           "The program folder: --home DIR, else ORVEK_HOME, else the program's own folder when it\n"
           "holds an orvekm.ini, else the user's data folder (~/.local/share/orvek-psi).\n";
    return 2;
}

bool usesProgramFolder(const QString& command)
{
    return command == QLatin1String("db") || command == QLatin1String("report") || command == QLatin1String("import");
}

// Says on stderr which folder the command works in and why when neither
// --home nor ORVEK_HOME named it, warns then when the current folder looks like
// another program folder, and stops when the program folder cannot be written.
bool announceProgramFolder(const QString& home, bool named)
{
    QTextStream err(stderr);
    const QString current = QDir::currentPath();
    if (!named) {
        err << "orvek-tool: папка программы " << QDir::toNativeSeparators(home) << " ("
            << ProgramFolder::originText() << ")\n";
        if (QFileInfo(current) != QFileInfo(home) && QFileInfo::exists(QDir(current).filePath(QStringLiteral("orvekm.ini"))))
            err << "orvek-tool: в текущей папке есть orvekm.ini, но она не папка программы; для нее укажите --home .\n";
    }
    const QString problem = ProgramFolder::writeProblem();
    if (problem.isEmpty())
        return true;
    err << "orvek-tool: " << problem << '\n';
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (printVersionIfAsked(app.arguments(), "orvek-tool"))
        return 0;
    if (app.arguments().contains(QStringLiteral("--help"))) {
        usage();
        return 0;
    }
    const QString home = ProgramFolder::initFromArguments(app.arguments());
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
    const ProgramFolder::Origin origin = ProgramFolder::origin();
    const bool named = origin == ProgramFolder::Origin::CommandLine || origin == ProgramFolder::Origin::Environment;
    if (usesProgramFolder(command) && !announceProgramFolder(home, named))
        return 1;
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
