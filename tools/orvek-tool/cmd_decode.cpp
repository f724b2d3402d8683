#include "commands.h"

#include <cstdio>

int runDecode(const QStringList&)
{
    std::fputs("not available yet\n", stderr);
    return 1;
}
