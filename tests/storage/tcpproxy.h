#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A TCP proxy of the test's own on 127.0.0.1: every connection made to its
// port is joined to the target port. stall() makes it a link that has silently
// stopped carrying data: connections stay open and their bytes stay where they
// are, as behind a router that drops everything; resume() carries on.
class TcpProxy
{
public:
    TcpProxy(int listenPort, int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    bool listening() const { return m_listener >= 0; }
    void stall() { m_stalled = true; }
    void resume() { m_stalled = false; }
    // The next `times` statements containing text lose their answer.
    void loseReplyTo(const std::string& text, int times = 1);
    int repliesLost() const { return m_lost; }

private:
    void run();
    bool losesReplyOf(const char* data, size_t n);

    int m_listener = -1;
    int m_target;
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_loseText;
    int m_loseTimes = 0;
    std::atomic<int> m_lost{0};
    std::thread m_thread;
};
