/*
 * Dispatches a result function by name. ModelYield is recognised case-insensitively and gets two
 * dates; every other name goes to TableFunctions with at most one argument.
 */
#include "storage/resultfunctions.h"

#include "storage/modelyield.h"
#include "storage/tablefunctions.h"

#include <QDate>

namespace {

bool isModelYield(const QString& name)
{
    return name.compare(QLatin1String(ModelYield::Name), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace ResultFunctions {

QStringList names()
{
    return TableFunctions::names() << QString::fromLatin1(ModelYield::Name);
}

int argumentCount(const QString& name)
{
    if (isModelYield(name))
        return 2;
    // A table function takes one argument unless TableFunctions reports Argument::None for it.
    return TableFunctions::argument(name) == TableFunctions::Argument::None ? 0 : 1;
}

QSqlQuery run(const QSqlDatabase& db, const QString& name, const QVariantList& args)
{
    if (isModelYield(name))
        return ModelYield::run(db, args.value(0).toDate(), args.value(1).toDate());
    return TableFunctions::run(db, name, args.value(0));
}

} // namespace ResultFunctions
