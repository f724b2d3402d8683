/*
 * Entry point of the command-line tool. It answers --version and --help first, lets ProgramFolder
 * settle the program folder from the full argument list, strips every --home form, and dispatches
 * on the first remaining word to one run function. Only db, report and import pass through
 * announceProgramFolder first, which ends the run with status 1 when the folder cannot be written.
 * An unknown or missing command prints usage and returns 2, while --help prints the same text but
 * returns 0.
 */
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
    err << "вызов: orvek-tool [--home ПАПКА] КОМАНДА ...\n"
           "       orvek-tool --version | --help\n"
           "  decode ФАЙЛ...                  краткая и полная запись каждого сообщения\n"
           "  format ШАБЛОН АРГУМЕНТ...       применить шаблон отчета (i:42 f:1.5 s:текст)\n"
           "  template-check ФАЙЛ             разделы и директивы шаблона\n"
           "  db init                         создать или обновить базу данных из orvekm.ini\n"
           "  db add-model ИМЯ | db models    добавить модель, перечислить модели\n"
           "  db call ИМЯ [АРГУМЕНТ]          табличная функция (АРГУМЕНТ: ее номер, если она его принимает)\n"
           "  db call ModelYield С ПО         выход годных по моделям, даты как ГГГГ-ММ-ДД\n"
           "  db prune --before ГГГГ-ММ-ДД [--vacuum]\n"
           "                                  удалить трафик закрытых этапов до этой даты\n"
           "  report --stock N | --zn НОМЕР | --id ИДЕНТИФИКАТОР [--pdf]\n"
           "  import ФАЙЛ                     заводские номера из книги Excel\n"
           "  link key ФАЙЛ                   новый ключ площадки для сетевой связи с ретранслятором\n"
           "Папка программы: --home ПАПКА, иначе ORVEK_HOME, иначе папка самой программы, если в ней\n"
           "есть orvekm.ini, иначе папка данных пользователя (~/.local/share/orvek-psi).\n";
    return 2;
}

// Only these three commands get the folder announcement and the write check; decode, format,
// template-check and link skip both.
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
        // QFileInfo equality compares the two paths as files, so running from inside the chosen
        // folder gives no warning even though it holds orvekm.ini.
        if (QFileInfo(current) != QFileInfo(home) && QFileInfo::exists(QDir(current).filePath(QStringLiteral("orvekm.ini"))))
            err << "orvek-tool: в текущей папке есть orvekm.ini, но она не папка программы; для нее укажите --home .\n";
    }
    // The write check runs whatever the origin, even when --home or ORVEK_HOME named the folder;
    // an empty problem text means the folder can be written.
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
    // Both are looked for in the full argument list, so --version or --help anywhere, even after a
    // command, wins over the command.
    if (printVersionIfAsked(app.arguments(), "orvek-tool"))
        return 0;
    if (app.arguments().contains(QStringLiteral("--help"))) {
        usage();
        return 0;
    }
    const QString home = ProgramFolder::initFromArguments(app.arguments());
    // Removes "--home FOLDER" and "--home=FOLDER" wherever they stand, advancing i only when
    // nothing was removed. A trailing --home with no value is kept and becomes the command or an
    // argument.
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
    // Every origin other than the command line or the environment counts as not named, which makes
    // announceProgramFolder explain its choice on stderr.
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
