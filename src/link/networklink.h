#pragma once

#include "link/linkwire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class QTcpSocket;

// The workstation's end of the network link to the relay: connects, proves
// the site key, keeps the link alive with heartbeats and hands out the relay's
// messages one by one. Runs on its thread's event loop without blocking it.
class NetworkLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkLink)

public:
    // How a connection or an attempt ended.
    enum class End {
        None,
        Absent,        // nobody listens there, or the relay's pipe is not open: try again later
        NotLinked,     // the attempt failed: no answer, no route, keys differ, pipe refused
        Closed,        // the relay end sent its end frame and closed a link that was up
        Broken,        // a link that was up ended otherwise: cut, bad frame, silence
    };
    enum class Pull { Message, Wait, Ended };

    explicit NetworkLink(QObject* parent = nullptr);
    ~NetworkLink() override;

    void setTimings(const LinkWire::Timings& timings) { m_timings = timings; }

    // Starts an attempt; up() or ended() follows on the event loop.
    void open(const QString& host, quint16 port, const QByteArray& key);
    // Ends the attempt or the link, a link that is up with an end frame; emits nothing.
    void close();
    bool isOpen() const { return m_state != State::Idle; }
    bool isUp() const { return m_state == State::Up; }

    // The next message of a link that is up. Ended: the link has just ended
    // (end() and reason() say why); nothing more follows.
    Pull next(QByteArray* message);

    End end() const { return m_end; }
    QString reason() const { return m_reason; }
    // An errno-like code of a Broken end.
    int code() const { return m_code; }

signals:
    // The relay end proved the key, opened the relay's pipe and sent its first frame.
    void up();
    // Messages may be waiting for next().
    void readable();
    // An attempt or a link ended outside next().
    void ended();

private:
    enum class State { Idle, Connecting, Proving, AwaitFirst, Up };

    void onConnected();
    void onReadyRead();
    void onSocketError();
    void onSilenceCheck();
    void onHeartbeatDue();
    bool readHandshake();
    void readFirstFrame();
    // The relay end's end frame: the link or the attempt ends as it says.
    void takeEndFrame(const QByteArray& payload);
    // Sets the end, closes the socket; the caller reports it.
    void finish(End end, const QString& reason, int code);
    void fail(End end, const QString& reason, int code);
    void sendFrame(LinkWire::FrameType type);

    LinkWire::Timings m_timings;
    QTcpSocket* m_socket = nullptr;
    State m_state = State::Idle;
    QString m_host;
    QByteArray m_key;
    QByteArray m_nonce;
    QByteArray m_handshake;
    std::unique_ptr<LinkWire::FrameReader> m_reader;
    std::unique_ptr<LinkWire::FrameWriter> m_writer;
    QTimer m_handshakeTimer;
    QTimer m_silenceTimer;
    QTimer m_heartbeatTimer;
    QElapsedTimer m_lastReceived;
    bool m_peerClosed = false;
    End m_end = End::None;
    QString m_reason;
    int m_code = 0;
};
