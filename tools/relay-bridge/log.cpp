/*
 * Writes timestamped lines to standard output under one process-wide critical section, and thins
 * out refusal lines per cause. logRefusal updates a per-cause tally under that same lock, then
 * releases it and calls logLine only when the cause is due.
 */
#include "log.h"

#include <windows.h>

#include <cstdio>
#include <map>

namespace {

CRITICAL_SECTION& logLock()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe, so the first caller from any thread finds the section ready.
    static CRITICAL_SECTION lock = [] {
        CRITICAL_SECTION section;
        InitializeCriticalSection(&section);
        return section;
    }();
    return lock;
}

} // namespace

void logLine(const std::string& text)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    EnterCriticalSection(&logLock());
    std::fputs(stamp, stdout);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    LeaveCriticalSection(&logLock());
}

void logRefusal(const std::string& cause, const std::string& detail)
{
    constexpr uint64_t MinuteMs = 60000;
    struct Tally
    {
        uint64_t loggedAt = 0;
        uint64_t unlogged = 0;
    };
    static std::map<std::string, Tally> tallies;
    const uint64_t now = GetTickCount64();
    EnterCriticalSection(&logLock());
    Tally& tally = tallies[cause];
    // A tally whose loggedAt is zero has never logged. Example: refusals of one cause at t, t+10
    // s, t+20 s and t+70 s log at t, count two, then log at t+70 s with "2 more".
    const bool due = tally.loggedAt == 0 || now - tally.loggedAt >= MinuteMs;
    // Read before the reset, so the due line can still report how many were skipped.
    const uint64_t unlogged = tally.unlogged;
    if (due) {
        tally.loggedAt = now;
        tally.unlogged = 0;
    } else {
        ++tally.unlogged;
    }
    LeaveCriticalSection(&logLock());
    if (!due)
        return;
    std::string line = "refused: " + cause + "; " + detail;
    if (unlogged > 0)
        line += "; " + std::to_string(unlogged) + " more refused so since the last line of this cause";
    logLine(line);
}
