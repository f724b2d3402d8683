/*
 * Dispatches the `db` subcommands. call and prune go to their own handlers with the remaining
 * arguments. init, add-model and models open the settings database here and print to standard
 * output. A wrong argument count prints usage and returns 2; a DatabaseError prints its text and
 * returns 1.
 */
#include "commands.h"

#include "base/settings.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/trafficprune.h"

#include <QTextStream>

namespace {

int usage()
{
    QTextStream(stderr) << "вызов: orvek-tool db init | add-model ИМЯ | models | call ИМЯ [АРГУМЕНТ] | call ModelYield С ПО"
                           " | prune --before YYYY-MM-DD [--vacuum]\n";
    // Exit code 2 marks a usage error, kept apart from 1 for a failed operation.
    return 2;
}

} // namespace

int runDb(const QStringList& args)
{
    if (args.isEmpty())
        return usage();
    const QString command = args.first();
    if (command == QLatin1String("call"))
        return runDbCall(args.mid(1));
    if (command == QLatin1String("prune"))
        return runDbPrune(args.mid(1));

    // Each form needs an exact argument count, so `init extra` or `add-model` without a name falls
    // through to usage.
    const bool init = command == QLatin1String("init") && args.size() == 1;
    const bool addModel = command == QLatin1String("add-model") && args.size() == 2;
    const bool models = command == QLatin1String("models") && args.size() == 1;
    if (!init && !addModel && !models)
        return usage();

    ReadSettings();
    TDM dm;
    // Only init sets the schema-upgrade flag before the database is opened.
    dm.setSchemaUpgrade(init);
    if (!openSettingsDatabase(dm))
        return 1;
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        if (init) {
            out << dm.databaseName() << '\n';
            return 0;
        }
        if (models) {
            for (const auto& model : dm.models())
                out << model.first << '\t' << model.second << '\n';
            return 0;
        }
        // The name is compared after trimming, so an existing model is refused instead of being
        // added twice.
        const QString name = args[1].trimmed();
        for (const auto& model : dm.models()) {
            if (model.second == name) {
                err << "Модель уже есть: " << model.first << '\t' << model.second << '\n';
                return 1;
            }
        }
        const int id = dm.addModel(name);
        out << id << '\t' << name << '\n';
        return 0;
    } catch (const DatabaseError& e) {
        err << "Ошибка БД: " << e.text() << '\n';
        return 1;
    }
}
