/*
 * Serves the local pipe for tests as a Unix-domain SOCK_SEQPACKET listener bound to a path in the
 * given folder, so each send arrives at the client as one whole record. The constructor binds and
 * listens, accept takes one client once poll reports one waiting, and send writes to that client.
 * Every hang-up first joins TestRelay's background sender, so queued messages go out before the
 * socket closes.
 */
#pragma once

#include "link/testrelay.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The server end of a pipe for tests: a listening SOCK_SEQPACKET socket that
// takes one client and sends it messages.
class PipeTestServer final : public TestRelay
{
public:
    PipeTestServer(const QString& dir, const QString& name) : m_path(dir + QLatin1Char('/') + name)
    {
        m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_path);
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        // ok() is true only if both bind and listen succeed; up to four clients may wait in the
        // backlog.
        m_ok = ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_listener, 4) == 0;
    }
    // Joins the sender, closes both sockets and unlinks the path, so a later server can bind the
    // same name.
    ~PipeTestServer() override
    {
        waitSent();
        dropClient();
        if (m_listener >= 0)
            ::close(m_listener);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    PipeTestServer(const PipeTestServer&) = delete;
    PipeTestServer& operator=(const PipeTestServer&) = delete;

    bool ok() const override { return m_ok; }

    // Takes a client waiting in the backlog (the client connects first).
    bool accept(int timeoutMs = 2000) override
    {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        // Drops any earlier client first, so the server holds one client at a time.
        dropClient();
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }

    bool send(const QByteArray& message) override
    {
        return ::send(m_client, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL) == message.size();
    }

    void dropClient() override
    {
        waitSent();
        if (m_client >= 0) {
            ::close(m_client);
            m_client = -1;
        }
    }

private:
    QString m_path;
    int m_listener = -1;
    int m_client = -1;
    bool m_ok = false;
};
