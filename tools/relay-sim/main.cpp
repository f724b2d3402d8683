#include <cstdio>

int main()
{
    std::fputs("relay-sim: not available yet\n", stderr);
    return 1;
}
