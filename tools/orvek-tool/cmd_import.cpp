#include "commands.h"

#include "base/plural.h"
#include "base/settings.h"
#include "storage/datamodule.h"
#include "storage/serialimport.h"

#include <QTextStream>

// `import FILE`: the import of "Загрузить серийные номера" on the database of
// the program folder's settings; prints the pairs stored per worksheet. The
// workbook is read by orvek-workbook-reader beside this program, so a damaged
// one ends the command with a message.
int runImport(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "вызов: orvek-tool import ФАЙЛ\n";
        return 2;
    }
    ReadSettings();
    if (Settings.NoBase) {
        err << "import: в настройках Nobase=1, загружать номера некуда: работа без БД\n";
        return 1;
    }
    TDM dm;
    if (!openSettingsDatabase(dm))
        return 1;

    SerialImport import(SerialImport::dataModuleStore(dm), Regional);
    const SerialImport::Result result = import.ImportWorkbook(args.first());
    for (int sheet = 0; sheet < result.stored.size(); ++sheet) {
        out << "лист " << sheet + 1 << ": " << Plural::count(result.stored[sheet].size(), Plural::Pairs)
            << " (идентификатор, заводской номер)\n";
        for (const SerialImport::Pair& pair : result.stored[sheet])
            out << "  " << pair.id << '\t' << pair.zn << '\n';
    }
    out.flush();
    // A workbook that gave no pair is no success either.
    if (!result.message().isEmpty()) {
        err << result.message() << '\n';
        return 1;
    }
    return 0;
}
