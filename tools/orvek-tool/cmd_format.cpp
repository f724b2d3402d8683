#include "commands.h"

#include <cstdio>

int runFormat(const QStringList&)
{
    std::fputs("not available yet\n", stderr);
    return 1;
}
