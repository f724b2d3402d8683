#include "commands.h"

#include <cstdio>

int runDbCall(const QStringList&)
{
    std::fputs("not available yet\n", stderr);
    return 1;
}
