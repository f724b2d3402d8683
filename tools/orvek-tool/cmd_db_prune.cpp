/*
 * Implements `db prune`. It parses --before and an optional --vacuum, opens the existing settings
 * database and hands the work to TrafficPrune::prune. It then reports the removed and kept counts
 * and lists the runs that were left open or recounted.
 */
#include "commands.h"

#include "base/settings.h"
#include "storage/datamodule.h"
#include "storage/trafficprune.h"

#include <QDate>
#include <QTextStream>

namespace {

int usage()
{
    QTextStream(stderr) << "вызов: orvek-tool db prune --before ГГГГ-ММ-ДД [--vacuum]\n";
    return 2;
}

// Joins run ids with commas; for example {3, 7} gives "3, 7".
QString runs(const QList<int>& list)
{
    QStringList ids;
    for (int run : list)
        ids << QString::number(run);
    return ids.join(QStringLiteral(", "));
}

} // namespace

// Removes raw traffic received before a date whose runs are closed; every
// result stays as it was.
int runDbPrune(const QStringList& args)
{
    QDate before;
    bool vacuum = false;
    for (int i = 0; i < args.size(); ++i) {
        // --before consumes the next argument. An unknown flag, or --before as the last argument,
        // ends in usage.
        if (args[i] == QLatin1String("--before") && i + 1 < args.size())
            before = QDate::fromString(args[++i], QStringLiteral("yyyy-MM-dd"));
        else if (args[i] == QLatin1String("--vacuum"))
            vacuum = true;
        else
            return usage();
    }
    QTextStream err(stderr);
    // A missing or unparseable date, such as a month 13, leaves before invalid.
    if (!before.isValid()) {
        err << "Нужна дата --before в виде ГГГГ-ММ-ДД\n";
        return usage();
    }

    ReadSettings();
    TDM dm;
    if (!openSettingsDatabase(dm, DatabaseUse::ReadExisting))
        return 1;
    TrafficPrune::Outcome outcome;
    QString error;
    if (!TrafficPrune::prune(dm.DB, before, vacuum, &outcome, &error)) {
        err << "Ошибка БД: " << error << '\n';
        return 1;
    }
    QTextStream out(stdout);
    out << "Удалено записей трафика: " << outcome.removed << '\n';
    out << "Оставлено записей до " << before.toString(QStringLiteral("yyyy-MM-dd")) << ": " << outcome.kept << '\n';
    if (!outcome.openRuns.isEmpty())
        out << "Незакрытые фазы (трафик оставлен): " << runs(outcome.openRuns) << '\n';
    if (!outcome.recountedRuns.isEmpty())
        out << "Пересчитаны перед очисткой: " << runs(outcome.recountedRuns) << '\n';
    return 0;
}
