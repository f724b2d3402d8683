#include "commands.h"

#include <cstdio>

int runReport(const QStringList&)
{
    std::fputs("not available yet\n", stderr);
    return 1;
}
