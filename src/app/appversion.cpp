/*
 * Gives the build's version for display, or a fixed notice when it is blank or whitespace.
 */
#include "app/appversion.h"

#include "base/version.h"

QString versionText(const QString& version)
{
    if (version.trimmed().isEmpty())
        return QStringLiteral(" Нет информации о версии ");
    return version;
}

QString GetVersionString()
{
    return versionText(QStringLiteral(ORVEK_VERSION));
}
