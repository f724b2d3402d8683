#include "commands.h"

#include "base/programfolder.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

int usage()
{
    QTextStream err(stderr);
    err << "вызов: orvek-tool [--home ПАПКА] КОМАНДА ...\n"
           "  decode ФАЙЛ...                  краткая и полная запись каждого сообщения\n"
           "  format ШАБЛОН АРГУМЕНТ...       применить шаблон отчета (i:42 f:1.5 s:текст)\n"
           "  template-check ФАЙЛ             разделы и директивы шаблона\n"
           "  db init | add-model ИМЯ | models | call ИМЯ [АРГУМЕНТ]\n"
           "  report --stock N | --zn НОМЕР | --id ИДЕНТИФИКАТОР [--pdf]\n"
           "  import ФАЙЛ                     заводские номера из книги Excel\n"
           "  link key ФАЙЛ                   новый ключ площадки для сетевой связи с ретранслятором\n";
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
