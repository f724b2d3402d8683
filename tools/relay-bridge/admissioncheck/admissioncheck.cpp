// Checks which handshake the bridge pushes out when every place is taken;
// run under Wine by the workstation's tests. Prints a line per case and
// "admission-check: N failures"; the exit code is N.

#include "../admission.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Pending = Admission::Pending;

// Handshakes from an address, not greeted, given sockets from next on.
void add(std::vector<Pending>& pending, const std::string& address, int count, SOCKET& next)
{
    for (int i = 0; i < count; ++i)
        pending.push_back({next++, address, false});
}

} // namespace

int wmain()
{
    struct Case
    {
        const char* name;
        std::vector<Pending> pending;
        SOCKET expected;
    };
    std::vector<Case> cases;
    SOCKET next = 100;

    {
        // A workstation that has not greeted yet is the oldest; a flood holds the other places.
        Case c{"a flood's address goes before a workstation not greeted yet", {}, 0};
        add(c.pending, "127.0.0.1", 1, next);
        add(c.pending, "127.0.0.2", 3, next);
        const SOCKET firstOfFullAddress = next;
        add(c.pending, "127.0.0.3", 4, next);
        add(c.pending, "127.0.0.4", 4, next);
        add(c.pending, "127.0.0.5", 4, next);
        c.expected = firstOfFullAddress;
        cases.push_back(c);
    }
    {
        Case c{"a greeted handshake stays while one has not greeted", {}, 0};
        add(c.pending, "127.0.0.2", 4, next);
        for (Pending& p : c.pending)
            p.greeted = true;
        add(c.pending, "127.0.0.3", 1, next);
        c.expected = c.pending.back().socket;
        cases.push_back(c);
    }
    {
        Case c{"every handshake greeted: the oldest", {}, 0};
        add(c.pending, "127.0.0.2", 2, next);
        add(c.pending, "127.0.0.3", 3, next);
        for (Pending& p : c.pending)
            p.greeted = true;
        c.expected = c.pending.front().socket;
        cases.push_back(c);
    }
    {
        Case c{"one place an address: the oldest not greeted", {}, 0};
        add(c.pending, "127.0.0.2", 1, next);
        c.pending.back().greeted = true;
        add(c.pending, "127.0.0.3", 1, next);
        add(c.pending, "127.0.0.4", 1, next);
        c.expected = c.pending[1].socket;
        cases.push_back(c);
    }

    int failures = 0;
    for (const Case& c : cases) {
        const SOCKET chosen = c.pending[Admission::pushOutIndex(c.pending)].socket;
        const bool ok = chosen == c.expected;
        failures += ok ? 0 : 1;
        std::printf("%s: %s (socket %llu, expected %llu)\n", ok ? "ok" : "FAILED", c.name,
                    static_cast<unsigned long long>(chosen), static_cast<unsigned long long>(c.expected));
    }
    std::printf("admission-check: %d failures\n", failures);
    std::fflush(stdout);
    return failures;
}
