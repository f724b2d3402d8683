#include "commands.h"

#include <cstdio>

int runDb(const QStringList&)
{
    std::fputs("not available yet\n", stderr);
    return 1;
}
