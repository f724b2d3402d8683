#include "bench/signalstop.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the Qt side does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void installSignalStop(QObject* parent, std::function<void()> onStop)
{
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;

    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    auto stopping = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [stopping, onStop = std::move(onStop)] {
        char buffer[64];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (*stopping)
            return;
        *stopping = true;
        if (onStop)
            onStop();
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A file grown past the size limit is a failed write (EFBIG) that the
    // writers report, not the end of the workstation.
    ::signal(SIGXFSZ, SIG_IGN);
}
