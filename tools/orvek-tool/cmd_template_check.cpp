#include "commands.h"

#include <cstdio>

int runTemplateCheck(const QStringList&)
{
    std::fputs("not available yet\n", stderr);
    return 1;
}
