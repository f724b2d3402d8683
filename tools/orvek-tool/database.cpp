#include "commands.h"

#include "app/settings.h"
#include "storage/datamodule.h"

#include <QTextStream>

bool openSettingsDatabase(TDM& dm)
{
    ApplyConnectionSettings(dm);
    if (dm.open())
        return true;
    QTextStream(stderr) << "Ошибка БД: " << dm.lastError() << '\n';
    return false;
}
