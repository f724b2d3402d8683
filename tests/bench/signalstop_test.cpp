#include "bench/signalstop.h"

#include "common/testsupport.h"

#include <QObject>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT reach the Qt side as one call, however many arrive.
TEST(SignalStop, TerminationSignalsCloseOnce)
{
    int calls = 0;
    {
        QObject owner;
        installSignalStop(&owner, [&] { ++calls; });
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGINT);
        ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
        testsupport::waitUntil([] { return false; }, 200);
        EXPECT_EQ(calls, 1);
    }
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

} // namespace
