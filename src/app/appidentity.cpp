/*
 * Sets the Qt application name and, from the build's version macro, its version.
 */
#include "app/appidentity.h"

#include "base/version.h"

#include <QCoreApplication>

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("orvek-psi"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEK_VERSION));
}
