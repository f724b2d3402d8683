/*
 * Both functions report the ORVEK_VERSION macro from base/version.h. printVersionIfAsked skips
 * argument 0 and flushes stdout at once.
 */
#include "base/programversion.h"

#include "base/version.h"

#include <cstdio>

QString programVersion()
{
    return QStringLiteral(ORVEK_VERSION);
}

bool printVersionIfAsked(const QStringList& arguments, const char* program)
{
    if (!arguments.mid(1).contains(QStringLiteral("--version")))
        return false;
    std::printf("%s %s\n", program, ORVEK_VERSION);
    std::fflush(stdout);
    return true;
}
