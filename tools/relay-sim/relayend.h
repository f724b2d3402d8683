#pragma once

#include "link/linkwire.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <csignal>
#include <memory>

// A TCP listener on every address of the port: IPv6 taking IPv4 too, else IPv4
// alone. -1 with the reason when the port cannot be served.
int listenTcp(int port, QString* error);

// The relay's end of one network link to a workstation on a connected TCP
// socket: blocking calls that keep the heartbeats going, read the
// workstation's frames and notice its silence. The handshake runs on a thread
// of its own; the links that are up are driven by relay-sim's sending thread.
class RelayEnd final
{
public:
    // Takes the socket; stop is polled so that a signal ends any wait.
    RelayEnd(int fd, const QByteArray& key, const volatile std::sig_atomic_t* stop,
             const LinkWire::Timings& timings = {});
    ~RelayEnd();
    RelayEnd(const RelayEnd&) = delete;
    RelayEnd& operator=(const RelayEnd&) = delete;

    // Proves the key both ways and sends the first heartbeat.
    bool handshake();
    // One message frame, whole; false when the workstation is gone.
    bool send(const QByteArray& message);
    // Waits until the clock reads untilMs; false when the workstation is gone.
    bool pause(qint64 untilMs, const QElapsedTimer& clock);
    // Ends the link without losing frames in flight: the end frame goes out,
    // our side is shut and the workstation's frames are read until it closes
    // too (a few seconds at most).
    void finish();
    // Why the link ended (empty for a workstation that ended it with its end frame).
    QString reason() const { return m_reason; }

private:
    bool fail(const QString& reason);
    bool readExactly(char* data, qsizetype size, int timeoutMs);
    bool writeAll(const QByteArray& bytes);
    // Takes what the workstation sent, without waiting; false when it ended the link.
    bool takeIncoming();
    bool heartbeatIfDue();

    int m_fd;
    QByteArray m_key;
    const volatile std::sig_atomic_t* m_stop;
    LinkWire::Timings m_timings;
    std::unique_ptr<LinkWire::FrameWriter> m_writer;
    std::unique_ptr<LinkWire::FrameReader> m_reader;
    QByteArray m_out;
    QElapsedTimer m_lastSent;
    QElapsedTimer m_lastReceived;
    QElapsedTimer m_lastChecked;
    QString m_reason;
    bool m_peerOpen = true;
};
