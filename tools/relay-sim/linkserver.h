#pragma once

#include "relayend.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The relay's end of the network link for several workstations at once: a
// thread accepts connections and runs each handshake on a thread of its own,
// so that idle connections delay nobody and hold their place for the relay
// end's short greeting deadline only; the workstations that proved the key
// wait in a queue until the sender takes them.
class LinkServer final
{
public:
    using Note = std::function<void(const QString&)>;

    // Takes the listening socket; stop is polled by every wait.
    LinkServer(int listener, const QByteArray& key, const volatile std::sig_atomic_t* stop, Note note);
    ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // The workstations linked since the last call.
    std::vector<std::unique_ptr<RelayEnd>> takeLinked();
    // Waits up to timeoutMs for a linked workstation; true when one waits.
    bool waitLinked(int timeoutMs);

private:
    struct Handshake
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void acceptLoop();
    void shake(int fd);
    void joinFinished(bool all);

    int m_listener;
    QByteArray m_key;
    const volatile std::sig_atomic_t* m_stop;
    Note m_note;
    std::atomic<bool> m_closing{false};
    std::mutex m_mutex;
    std::vector<std::unique_ptr<RelayEnd>> m_linked;
    std::vector<Handshake> m_handshakes;
    std::thread m_acceptor;
};
