/*
 * Opens the workstation database from the global Settings. In ReadExisting mode an embedded
 * database whose file is absent is refused rather than created. Any failure is reported on stderr
 * and returns false.
 */
#include "commands.h"

#include "base/connectionstring.h"
#include "base/settings.h"
#include "storage/datamodule.h"

#include <QFileInfo>
#include <QTextStream>

bool openSettingsDatabase(TDM& dm, DatabaseUse use)
{
    dm.applySettings(Settings);
    // A look at the results never creates a database.
    if (use == DatabaseUse::ReadExisting && ConnectionString(Settings.Provider).isEmbedded()
        && !QFileInfo::exists(dm.embeddedFilePath())) {
        QTextStream(stderr) << "Нет базы данных: " << dm.embeddedFilePath() << '\n';
        return false;
    }
    if (dm.open())
        return true;
    QTextStream(stderr) << "Ошибка БД: " << dm.lastError() << '\n';
    return false;
}
