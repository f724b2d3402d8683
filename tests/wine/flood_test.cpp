// orvek-relay-bridge.exe under Wine while a flood of idle connections from
// other addresses tries to hold every handshake place.

#include "bridgerig.h"
#include "linkclient.h"

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bridgerig;
using RelayBridgeFlood = BridgeRig;

// Idle connections from 127.0.0.2 to 127.0.0.9 that never send a byte, each
// opened again a moment after the bridge closes it, until the flood ends.
class IdleFlood final
{
public:
    IdleFlood(uint16_t port, int connections) : m_port(port), m_fds(connections, -1)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~IdleFlood()
    {
        m_stop = true;
        m_thread.join();
        for (const int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    int opened() const { return m_opened; }

private:
    int open(size_t slot)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<uint32_t>(slot % 8));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(m_port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
            || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        ++m_opened;
        return fd;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> ready;
            for (size_t slot = 0; slot < m_fds.size(); ++slot) {
                if (m_fds[slot] < 0)
                    m_fds[slot] = open(slot);
                ready.push_back({m_fds[slot], POLLIN, 0});
            }
            ::poll(ready.data(), ready.size(), 20);
            char byte;
            for (size_t slot = 0; slot < m_fds.size(); ++slot) {
                if (m_fds[slot] >= 0 && (ready[slot].revents & (POLLIN | POLLHUP | POLLERR)) != 0
                    && ::recv(m_fds[slot], &byte, 1, MSG_DONTWAIT) <= 0) {
                    ::close(m_fds[slot]);
                    m_fds[slot] = -1;
                }
            }
            // A moment before the closed ones are opened again.
            QThread::msleep(10);
        }
    }

    uint16_t m_port;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

// 200 idle connections, reopened as fast as the bridge closes them, hold no
// place long enough to keep out a workstation that proves the key at once:
// it links at its first tries, and the log stays a few lines long.
TEST_F(RelayBridgeFlood, AWorkstationLinksThroughAFloodOfIdleConnections)
{
    QProcess& bridge = startBridge();
    startRelay({record(50)}, {"--repeat"});
    const int logBefore = static_cast<int>(m_bridgeLog.count('\n'));
    IdleFlood flood(m_port, 200);
    // The flood fills the places first.
    while (flood.opened() < 200)
        QThread::msleep(20);
    QThread::msleep(1000);

    constexpr int Tries = 3;
    int proved = 0;
    int linked = 0;
    int firstLinked = -1;
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0; attempt < Tries; ++attempt) {
        LinkClient station;
        LinkClient::Frame frame;
        if (station.connectTo(m_port) && station.handshake(m_key)
            && station.next(frame, 10000) == LinkClient::Next::Frame) {
            ++proved;
            if (frame.type == 1) {
                ++linked;
                if (firstLinked < 0)
                    firstLinked = attempt;
                QList<QByteArray> received;
                station.messagesUntilClosed(received, DeliveryMs);
            }
        }
        QThread::msleep(200);
    }
    const int floodConnections = flood.opened();
    // What the bridge has written by now.
    waitForLine(bridge, "\x01", m_bridgeLog, 1000);
    const int logLines = static_cast<int>(m_bridgeLog.count('\n')) - logBefore;
    std::printf("flood: %d idle connections opened; %d of %d workstation tries proved the key, %d linked, "
                "the first at try %d; %lld ms for the tries; %d log lines\n",
                floodConnections, proved, Tries, linked, firstLinked + 1, static_cast<long long>(clock.elapsed()),
                logLines);
    RecordProperty("idle_connections", floodConnections);
    RecordProperty("tries_proved", proved);
    RecordProperty("tries_linked", linked);
    EXPECT_EQ(proved, Tries);
    EXPECT_GE(linked, 1);
    EXPECT_LE(firstLinked, 2) << "the workstation links within its first tries";
    // A line per link and its end, and a few a minute per refusal cause.
    EXPECT_LT(logLines, 3 * Tries + 20);
    EXPECT_EQ(bridge.state(), QProcess::Running);
}

} // namespace
