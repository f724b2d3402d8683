#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstring>
#include <thread>

// The relay end of a link for tests, whatever carries it: the local pipe or
// the network link. A server is listening from its construction.
class TestRelay
{
public:
    virtual ~TestRelay() = default;

    virtual bool ok() const = 0;
    // Takes the client that is connecting (for the network link: also proves
    // the key, running the event loop meanwhile).
    virtual bool accept(int timeoutMs = 5000) = 0;
    // One message, whole.
    virtual bool send(const QByteArray& message) = 0;
    // Sends on a thread of its own, so that a burst meets a reader running at
    // the same time. A derived class joins it (waitSent) before it goes.
    void sendInBackground(QList<QByteArray> messages)
    {
        waitSent();
        m_sender = std::thread([this, messages = std::move(messages)] {
            for (const QByteArray& m : messages) {
                if (!send(m))
                    break;
                ++m_sentCount;
            }
        });
    }
    // Joins the sending thread; the number of messages it sent.
    int waitSent()
    {
        if (m_sender.joinable())
            m_sender.join();
        return m_sentCount;
    }
    // Hangs up after what was sent.
    virtual void dropClient() = 0;

    // A 16-byte control message of the given kind.
    static QByteArray control(const char* kind)
    {
        QByteArray bytes(16, '\0');
        bytes[0] = 16;
        std::memcpy(bytes.data() + 4, "MAGC", 4);
        std::memcpy(bytes.data() + 8, kind, 4);
        std::memcpy(bytes.data() + 12, "MAGC", 4);
        return bytes;
    }

private:
    std::thread m_sender;
    std::atomic<int> m_sentCount{0};
};

// How a test reaches its relay: one table of cases runs over each.
enum class Transport { Pipe, Tcp4, Tcp6 };

inline const char* transportName(Transport t)
{
    return t == Transport::Pipe ? "Pipe" : t == Transport::Tcp4 ? "Tcp4" : "Tcp6";
}

// The server name that selects the transport.
inline QString serverNameFor(Transport t)
{
    return t == Transport::Pipe ? QString() : t == Transport::Tcp4 ? QStringLiteral("127.0.0.1") : QStringLiteral("::1");
}
