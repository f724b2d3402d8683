/*
 * Drives one connection through the Connecting, Proving, AwaitFirst and Up states. After the TCP
 * connect the station sends its hello. readHandshake() checks the relay's hello and proof, builds
 * the frame reader and writer from the derived keys, and sends the station proof. The first frame
 * in AwaitFirst must be a heartbeat before up() is emitted. One handshake timer bounds everything
 * up to Up, the heartbeat timer sends empty heartbeat frames, and the silence timer ends the link
 * when nothing arrives for silenceMs. Endings found by timers or socket errors go through fail(),
 * which emits ended(); endings found inside next() use finish() and are reported by its Ended
 * result.
 */
#include "device/stationlink.h"

#include <QTcpSocket>

#include <cerrno>

namespace {

// Bytes the socket holds ahead of the reader, so that a workstation slower
// than the relay leaves the rest in the network's buffers, not in memory.
constexpr qint64 SocketBufferSize = 1024 * 1024;
// next() pulls at most this many bytes per step, and only when the reader lacks a whole frame, so
// unread data stays in the socket.
constexpr qint64 ReadChunk = 256 * 1024;

} // namespace

StationLink::StationLink(QObject* parent) : QObject(parent)
{
    // All three timers are single-shot; the heartbeat handler restarts its own timer, and the
    // silence handler either rearms it or ends the link.
    for (QTimer* timer : {&m_handshakeTimer, &m_silenceTimer, &m_heartbeatTimer})
        timer->setSingleShot(true);
    // One timeout means two things. Before the TCP connect completes, the host is reported
    // unreachable. In any later state before Up, the relay is reported as not having proved the
    // key in time.
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Connecting)
            fail(End::Unreachable, QStringLiteral("Компьютер %1 не отвечает").arg(m_host), ETIMEDOUT);
        else
            fail(End::Failed,
                 QStringLiteral("Сервер канала не прошёл проверку ключа за %1 с").arg(m_timings.handshakeMs / 1000.0),
                 ETIMEDOUT);
    });
    connect(&m_silenceTimer, &QTimer::timeout, this, &StationLink::onSilenceCheck);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &StationLink::onHeartbeatDue);
}

StationLink::~StationLink()
{
    close();
}

void StationLink::open(const QString& host, quint16 port, const QByteArray& key)
{
    // close() drops any earlier socket, codecs and key. The end fields are reset afterwards, so
    // end() no longer reports the previous attempt.
    close();
    m_host = host;
    m_key = key;
    m_end = End::None;
    m_reason.clear();
    m_code = 0;
    m_peerClosed = false;
    m_handshake.clear();
    // A fresh nonce per attempt makes each connection's proofs and frame keys different even under
    // the same site key.
    m_nonce = RelayLink::freshNonce();
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(SocketBufferSize);
    connect(m_socket, &QTcpSocket::connected, this, &StationLink::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &StationLink::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &StationLink::onSocketError);
    m_state = State::Connecting;
    // The handshake timer starts before connectToHost, so it also bounds name resolution and the
    // TCP connect.
    m_handshakeTimer.start(m_timings.handshakeMs);
    // A name in brackets is an IPv6 address as written in a URL.
    QString name = host;
    // For example, "[::1]" becomes "::1"; a plain name or IPv4 address passes unchanged.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    m_socket->connectToHost(name, port);
}

void StationLink::close()
{
    m_state = State::Idle;
    m_handshakeTimer.stop();
    m_silenceTimer.stop();
    m_heartbeatTimer.stop();
    if (m_socket) {
        // Disconnecting first keeps any signal the abort emits away from this object's slots.
        // deleteLater() is used because close() can run from inside one of the socket's own
        // signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_reader.reset();
    m_writer.reset();
    // The key bytes are overwritten before release; close() also runs from finish() and the
    // destructor.
    m_key.fill('\0');
    m_key.clear();
}

void StationLink::finish(End end, const QString& reason, int code)
{
    close();
    // The end fields are set after close(), which leaves them alone, so end(), reason() and code()
    // can read them afterwards.
    m_end = end;
    m_reason = reason;
    m_code = code;
}

void StationLink::fail(End end, const QString& reason, int code)
{
    finish(end, reason, code);
    emit ended();
}

void StationLink::onConnected()
{
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = State::Proving;
    // The silence clock starts here but is only checked once Up, where it is started again.
    m_lastReceived.start();
    m_socket->write(RelayLink::hello(m_nonce));
}

void StationLink::onSocketError()
{
    // Errors arriving after close() or a fail() are ignored.
    if (m_state == State::Idle)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    const QString text = m_socket->errorString();
    if (m_state == State::Connecting) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            fail(End::Refused, QStringLiteral("Компьютер %1 не принимает соединение: %2").arg(m_host, text), ECONNREFUSED);
        else
            fail(End::Unreachable, QStringLiteral("Нет связи с компьютером %1: %2").arg(m_host, text), EHOSTUNREACH);
        return;
    }
    // A close by the relay is judged by state. While Up it is a normal end after the buffered
    // frames. Right after the station proof, it means the relay rejected that proof. Any earlier,
    // the relay left mid-handshake.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (m_state == State::Up) {
            // What arrived before the close is still delivered; next() ends the link after it.
            m_peerClosed = true;
            emit readable();
        } else if (m_state == State::AwaitFirst) {
            fail(End::Failed, QStringLiteral("Сервер канала не принял ключ площадки"), EPROTO);
        } else {
            fail(End::Failed, QStringLiteral("Сервер канала закрыл соединение до проверки ключа"), EPROTO);
        }
        return;
    }
    // Any other error past Connecting ends the link with ECONNRESET.
    fail(End::Failed, QStringLiteral("Ошибка сети: ") + text, ECONNRESET);
}

bool StationLink::readHandshake()
{
    // Reads only what completes the relay hello (8 + 32 + 32 = 72 bytes), so bytes of the first
    // frame stay in the socket; a partial hello accumulates in m_handshake across readyRead calls.
    const qsizetype missing = RelayLink::RelayHelloSize - m_handshake.size();
    m_handshake += m_socket->read(missing);
    if (m_handshake.size() < RelayLink::RelayHelloSize)
        return false;
    if (!RelayLink::hasMagic(m_handshake)) {
        fail(End::Failed, QStringLiteral("Сервер %1 отвечает не по протоколу канала").arg(m_host), EPROTO);
        return false;
    }
    const QByteArray relayNonce = m_handshake.mid(RelayLink::MagicSize, RelayLink::NonceSize);
    const QByteArray proof = m_handshake.mid(RelayLink::MagicSize + RelayLink::NonceSize, RelayLink::TagSize);
    // The relay must prove the key first, and the station proof is sent only after that check
    // passes.
    if (!RelayLink::sameTag(proof, RelayLink::relayProof(m_key, m_nonce, relayNonce))) {
        fail(End::Failed, QStringLiteral("Сервер канала не подтвердил ключ площадки"), EPROTO);
        return false;
    }
    m_reader = std::make_unique<RelayLink::FrameReader>(RelayLink::relayFrameKey(m_key, m_nonce, relayNonce));
    m_writer = std::make_unique<RelayLink::FrameWriter>(RelayLink::stationFrameKey(m_key, m_nonce, relayNonce));
    m_socket->write(RelayLink::stationProof(m_key, m_nonce, relayNonce));
    // The site key is not needed once the frame keys exist, so it is wiped here rather than
    // waiting for close().
    m_key.fill('\0');
    m_key.clear();
    m_state = State::AwaitFirst;
    // Heartbeats start already in AwaitFirst, before the link is Up.
    m_heartbeatTimer.start(m_timings.heartbeatMs);
    return true;
}

void StationLink::onReadyRead()
{
    // A failed or incomplete handshake returns here; a completed one falls through, so bytes
    // already past the hello are handled in the same call.
    if (m_state == State::Proving && !readHandshake())
        return;
    if (m_state == State::AwaitFirst) {
        // Only header plus tag (5 + 32 = 37 bytes, the size of an empty frame) is read, leaving
        // any later frames in the socket for next().
        m_reader->feed(m_socket->read(RelayLink::HeaderSize + RelayLink::TagSize));
        RelayLink::FrameType type{};
        QByteArray payload;
        QString reason;
        switch (m_reader->next(&type, &payload, &reason)) {
        case RelayLink::FrameReader::Result::NeedMore:
            return;
        case RelayLink::FrameReader::Result::Refused:
            fail(End::Failed, reason, EPROTO);
            return;
        case RelayLink::FrameReader::Result::Frame:
            if (type != RelayLink::FrameType::Heartbeat) {
                fail(End::Failed, QStringLiteral("Сервер канала начал не с проверочного кадра"), EPROTO);
                return;
            }
            break;
        }
        m_handshakeTimer.stop();
        m_state = State::Up;
        m_lastReceived.start();
        m_silenceTimer.start(m_timings.silenceMs);
        emit up();
    }
    // Once Up, readable() is emitted on every readyRead, including the one that brought the link
    // up.
    if (m_state == State::Up)
        emit readable();
}

StationLink::Pull StationLink::next(QByteArray* message)
{
    while (m_state == State::Up) {
        RelayLink::FrameType type{};
        QString reason;
        switch (m_reader->next(&type, message, &reason)) {
        case RelayLink::FrameReader::Result::Frame:
            if (type == RelayLink::FrameType::Message)
                return Pull::Message;
            // Heartbeats are consumed silently and the loop goes on to the next frame.
            continue;
        case RelayLink::FrameReader::Result::Refused:
            finish(End::Failed, reason, EPROTO);
            return Pull::Ended;
        case RelayLink::FrameReader::Result::NeedMore:
            break;
        }
        // Socket bytes are pulled in only when the reader has no whole frame; any byte read counts
        // as heard for the silence check.
        if (m_socket->bytesAvailable() > 0) {
            m_reader->feed(m_socket->read(std::min(m_socket->bytesAvailable(), ReadChunk)));
            m_lastReceived.start();
            continue;
        }
        // m_peerClosed is set only by a remote close while Up; until then, an empty socket just
        // means Wait.
        if (!m_peerClosed)
            return Pull::Wait;
        // After the relay's close, leftover bytes mean a frame was cut off, and none means a clean
        // close.
        if (m_reader->buffered() > 0)
            finish(End::Failed, QStringLiteral("Сервер канала оборвал кадр"), EPROTO);
        else
            finish(End::Closed, QString(), 0);
        return Pull::Ended;
    }
    // A call made while the link is not Up returns Ended at once.
    return Pull::Ended;
}

void StationLink::onSilenceCheck()
{
    if (m_state != State::Up)
        return;
    // Bytes the socket holds count as heard even before the reader takes them.
    if (m_socket->bytesAvailable() > 0)
        m_lastReceived.start();
    // For example, with silenceMs 15000 and the last byte 9000 ms ago, the timer is rearmed for
    // 6000 ms.
    const qint64 left = m_timings.silenceMs - m_lastReceived.elapsed();
    if (left > 0) {
        m_silenceTimer.start(static_cast<int>(left));
        return;
    }
    fail(End::Failed, QStringLiteral("Сервер канала молчит дольше %1 с").arg(m_timings.silenceMs / 1000.0), ETIMEDOUT);
}

void StationLink::onHeartbeatDue()
{
    if (m_state != State::AwaitFirst && m_state != State::Up)
        return;
    sendFrame(RelayLink::FrameType::Heartbeat);
    m_heartbeatTimer.start(m_timings.heartbeatMs);
}

void StationLink::sendFrame(RelayLink::FrameType type)
{
    // Each frame uses up the writer's next sequence number, and its payload is always empty.
    m_socket->write(m_writer->frame(type, {}));
}
