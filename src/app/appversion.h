#pragma once

#include <QString>

// Version text shown in the status bar: the program's version, or
// " Нет информации о версии " when the build carries none.
QString GetVersionString();

// The same rule applied to a given version text (empty means none).
QString versionText(const QString& version);
