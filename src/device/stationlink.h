#pragma once

#include "device/relaylink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class QTcpSocket;

// The workstation's end of the network link to the relay: connects, proves
// the site key, keeps the link alive with heartbeats and hands out the relay's
// messages one by one. Runs on its thread's event loop without blocking it.
class StationLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StationLink)

public:
    // How a connection or an attempt ended.
    enum class End {
        None,
        Refused,       // nobody listens there (the bridge is down): try again later
        Unreachable,   // the name does not resolve, no route, no answer
        Closed,        // the relay end closed a link that was up
        Failed,        // anything else: key, frame, silence, socket error
    };
    enum class Pull { Message, Wait, Ended };

    explicit StationLink(QObject* parent = nullptr);
    ~StationLink() override;

    void setTimings(const RelayLink::Timings& timings) { m_timings = timings; }

    // Starts an attempt; up() or ended() follows on the event loop.
    void open(const QString& host, quint16 port, const QByteArray& key);
    // Ends the attempt or the link; emits nothing.
    void close();
    bool isOpen() const { return m_state != State::Idle; }
    bool isUp() const { return m_state == State::Up; }

    // The next message of a link that is up. Ended: the link has just ended
    // (end() and reason() say why); nothing more follows.
    Pull next(QByteArray* message);

    End end() const { return m_end; }
    QString reason() const { return m_reason; }
    // An errno-like code of a Failed end.
    int code() const { return m_code; }

signals:
    // The relay end proved the key and sent its first frame.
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
    // Sets the end, closes the socket; the caller reports it.
    void finish(End end, const QString& reason, int code);
    void fail(End end, const QString& reason, int code);
    void sendFrame(RelayLink::FrameType type);

    RelayLink::Timings m_timings;
    QTcpSocket* m_socket = nullptr;
    State m_state = State::Idle;
    QString m_host;
    QByteArray m_key;
    QByteArray m_nonce;
    QByteArray m_handshake;
    std::unique_ptr<RelayLink::FrameReader> m_reader;
    std::unique_ptr<RelayLink::FrameWriter> m_writer;
    QTimer m_handshakeTimer;
    QTimer m_silenceTimer;
    QTimer m_heartbeatTimer;
    QElapsedTimer m_lastReceived;
    bool m_peerClosed = false;
    End m_end = End::None;
    QString m_reason;
    int m_code = 0;
};
