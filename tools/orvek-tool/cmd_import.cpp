#include "commands.h"

#include <cstdio>

int runImport(const QStringList&)
{
    std::fputs("not available yet\n", stderr);
    return 1;
}
