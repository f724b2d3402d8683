/*
 * Runs one workstation connection to the relay end over TCP. The state goes from Idle to
 * Connecting, then to Proving once our hello is sent, then to AwaitFirst once the relay's proof is
 * checked and ours is sent, and then to Up on the first checked heartbeat. finish and fail return
 * to Idle and record the kind of end, the reason and an errno code. Three single-shot timers guard
 * the handshake, send heartbeats and watch for silence. Messages are pulled: readable() asks the
 * owner to call next() until it gets Wait or Ended, and ended() is emitted only by fail and by an
 * end frame received before Up.
 */
#include "link/networklink.h"

#include <QTcpSocket>

#include <cerrno>

namespace {

// Bytes the socket holds ahead of the reader, so that a workstation slower
// than the relay leaves the rest in the network's buffers, not in memory.
constexpr qint64 SocketBufferSize = 1024 * 1024;
// At most this much is moved from the socket into the frame reader on each read.
constexpr qint64 ReadChunk = 256 * 1024;

} // namespace

NetworkLink::NetworkLink(QObject* parent) : QObject(parent)
{
    // All three timers are single-shot. The heartbeat timer restarts itself each time it fires,
    // and the silence timer restarts itself with whatever time is left.
    for (QTimer* timer : {&m_handshakeTimer, &m_silenceTimer, &m_heartbeatTimer})
        timer->setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] {
        // The timeout reason tells whether the TCP connection was never made or the key proof and
        // first heartbeat did not arrive in time.
        if (m_state == State::Connecting)
            fail(End::NotLinked, QStringLiteral("Компьютер %1 не отвечает").arg(m_host), ETIMEDOUT);
        else
            fail(End::NotLinked,
                 QStringLiteral("Сервер канала не прошёл проверку ключа за %1 с").arg(m_timings.handshakeMs / 1000.0),
                 ETIMEDOUT);
    });
    connect(&m_silenceTimer, &QTimer::timeout, this, &NetworkLink::onSilenceCheck);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &NetworkLink::onHeartbeatDue);
}

NetworkLink::~NetworkLink()
{
    close();
}

void NetworkLink::open(const QString& host, quint16 port, const QByteArray& key)
{
    // Any earlier connection is closed first. A new nonce on every open makes the frame keys of
    // each connection different.
    close();
    m_host = host;
    m_key = key;
    m_end = End::None;
    m_reason.clear();
    m_code = 0;
    m_peerClosed = false;
    m_handshake.clear();
    m_nonce = LinkWire::freshNonce();
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(SocketBufferSize);
    connect(m_socket, &QTcpSocket::connected, this, &NetworkLink::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetworkLink::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetworkLink::onSocketError);
    m_state = State::Connecting;
    // Started before connecting, the timer covers the TCP connection, the hello exchange and the
    // first heartbeat, and is stopped only on reaching Up.
    m_handshakeTimer.start(m_timings.handshakeMs);
    // A name in brackets is an IPv6 address as written in a URL.
    QString name = host;
    // For example [::1] is passed on as ::1.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    m_socket->connectToHost(name, port);
}

void NetworkLink::close()
{
    // An orderly end tells the relay end that nothing was cut.
    if (m_state == State::Up && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(m_writer->endFrame(LinkWire::EndCause::Closing));
        m_socket->flush();
    }
    m_state = State::Idle;
    m_handshakeTimer.stop();
    m_silenceTimer.stop();
    m_heartbeatTimer.stop();
    if (m_socket) {
        // Disconnecting first keeps the error from abort away from onSocketError. deleteLater is
        // used because close can run inside one of this socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_reader.reset();
    m_writer.reset();
    // The key is zeroed before it is dropped.
    m_key.fill('\0');
    m_key.clear();
}

void NetworkLink::finish(End end, const QString& reason, int code)
{
    // A link that fails or that the relay end ended gets no end frame of ours.
    m_state = State::Idle;
    close();
    m_end = end;
    m_reason = reason;
    m_code = code;
}

void NetworkLink::fail(End end, const QString& reason, int code)
{
    // finish is used inside next(), whose caller learns of the end from Pull::Ended; fail also
    // emits ended().
    finish(end, reason, code);
    emit ended();
}

void NetworkLink::onConnected()
{
    // Keepalive lets the system notice a dead peer, and low delay sends small frames at once.
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = State::Proving;
    // The silence clock starts here, while the silence timer waits until Up.
    m_lastReceived.start();
    m_socket->write(LinkWire::hello(m_nonce));
}

void NetworkLink::onSocketError()
{
    // Errors that arrive after the link has ended are ignored.
    if (m_state == State::Idle)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    const QString text = m_socket->errorString();
    if (m_state == State::Connecting) {
        // A refused connection means nothing listens on the port, reported as Absent; any other
        // error before connecting is NotLinked.
        if (error == QAbstractSocket::ConnectionRefusedError)
            fail(End::Absent, QStringLiteral("Компьютер %1 не принимает соединение: %2").arg(m_host, text), ECONNREFUSED);
        else
            fail(End::NotLinked, QStringLiteral("Нет связи с компьютером %1: %2").arg(m_host, text), EHOSTUNREACH);
        return;
    }
    if (m_state == State::Up) {
        // A close while Up does not end the link at once: readable() lets the owner drain what
        // arrived, and next() decides how the link ended.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // What arrived before the close is still delivered; next() ends the link after it.
            m_peerClosed = true;
            emit readable();
        } else {
            fail(End::Broken, QStringLiteral("Ошибка сети: ") + text, ECONNRESET);
        }
        return;
    }
    // A close in AwaitFirst comes after our proof was sent and is reported as a refused site key;
    // a close in Proving comes before any proof was checked.
    if (error != QAbstractSocket::RemoteHostClosedError)
        fail(End::NotLinked, QStringLiteral("Ошибка сети: ") + text, ECONNRESET);
    else if (m_state == State::AwaitFirst)
        fail(End::NotLinked, QStringLiteral("Сервер канала не принял ключ площадки"), EPROTO);
    else
        fail(End::NotLinked, QStringLiteral("Сервер канала %1 закрыл соединение до проверки ключа").arg(m_host), EPROTO);
}

bool NetworkLink::readHandshake()
{
    // Only the bytes still missing from the relay hello are read, so any frame bytes after it stay
    // in the socket for the reader. With 40 of the 72 bytes there, this returns false and the next
    // call reads the other 32.
    const qsizetype missing = LinkWire::RelayHelloSize - m_handshake.size();
    m_handshake += m_socket->read(missing);
    if (m_handshake.size() < LinkWire::RelayHelloSize)
        return false;
    if (!LinkWire::hasMagic(m_handshake)) {
        fail(End::NotLinked, QStringLiteral("Сервер %1 отвечает не по протоколу канала").arg(m_host), EPROTO);
        return false;
    }
    const QByteArray relayNonce = m_handshake.mid(LinkWire::MagicSize, LinkWire::NonceSize);
    const QByteArray proof = m_handshake.mid(LinkWire::MagicSize + LinkWire::NonceSize, LinkWire::TagSize);
    // A proof that does not match means the relay end holds a different site key.
    if (!LinkWire::sameTag(proof, LinkWire::relayProof(m_key, m_nonce, relayNonce))) {
        fail(End::NotLinked,
             QStringLiteral("Сервер канала %1 не подтвердил ключ площадки: ключи рабочего места и сервера канала различаются")
                 .arg(m_host),
             EPROTO);
        return false;
    }
    // Frames received use the relay-to-station key and frames sent use the station-to-relay key.
    // After our proof is written the site key is no longer needed and is wiped.
    m_reader = std::make_unique<LinkWire::FrameReader>(LinkWire::relayFrameKey(m_key, m_nonce, relayNonce));
    m_writer = std::make_unique<LinkWire::FrameWriter>(LinkWire::stationFrameKey(m_key, m_nonce, relayNonce));
    m_socket->write(LinkWire::stationProof(m_key, m_nonce, relayNonce));
    m_key.fill('\0');
    m_key.clear();
    m_state = State::AwaitFirst;
    // Heartbeats start as soon as our proof is sent, before the relay end's first frame arrives.
    m_heartbeatTimer.start(m_timings.heartbeatMs);
    return true;
}

void NetworkLink::onReadyRead()
{
    // The checks follow one another, so a single readyRead that carries the relay hello and the
    // first frame is handled in one call.
    if (m_state == State::Proving && !readHandshake())
        return;
    if (m_state == State::AwaitFirst)
        readFirstFrame();
    if (m_state == State::Up)
        emit readable();
}

void NetworkLink::readFirstFrame()
{
    // One chunk at most is read here; on NeedMore it waits for the next readyRead.
    m_reader->feed(m_socket->read(ReadChunk));
    LinkWire::FrameType type{};
    QByteArray payload;
    QString reason;
    switch (m_reader->next(&type, &payload, &reason)) {
    case LinkWire::FrameReader::Result::NeedMore:
        return;
    case LinkWire::FrameReader::Result::Refused:
        fail(End::NotLinked, reason, EPROTO);
        return;
    case LinkWire::FrameReader::Result::Frame:
        break;
    }
    // An end frame received before Up is reported as Absent or NotLinked by takeEndFrame.
    if (type == LinkWire::FrameType::End) {
        takeEndFrame(payload);
        emit ended();
        return;
    }
    // The first frame must be a heartbeat; a message frame in its place ends the link.
    if (type != LinkWire::FrameType::Heartbeat) {
        fail(End::NotLinked, QStringLiteral("Сервер канала начал не с проверочного кадра"), EPROTO);
        return;
    }
    m_handshakeTimer.stop();
    m_state = State::Up;
    m_lastReceived.start();
    m_silenceTimer.start(m_timings.silenceMs);
    emit up();
}

void NetworkLink::takeEndFrame(const QByteArray& payload)
{
    const LinkWire::EndCause cause = LinkWire::endCause(payload);
    const QString text = LinkWire::endCauseText(cause);
    // After Up an end frame is an orderly Closed with code 0. Before Up, RelayAbsent becomes
    // Absent, and any other cause is NotLinked with EPROTO.
    if (m_state == State::Up)
        finish(End::Closed, text, 0);
    else if (cause == LinkWire::EndCause::RelayAbsent)
        finish(End::Absent, text + QStringLiteral(" на ") + m_host, 0);
    else
        finish(End::NotLinked, text + QStringLiteral(" (") + m_host + QLatin1Char(')'), EPROTO);
}

NetworkLink::Pull NetworkLink::next(QByteArray* message)
{
    // Heartbeats are skipped, and each frame that passes resets the silence clock. When the reader
    // needs more bytes they are read from the socket, one chunk at a time. With the socket empty
    // it returns Wait, unless the peer has closed; then the link is Broken, for a cut frame or for
    // a close with no end frame.
    while (m_state == State::Up) {
        LinkWire::FrameType type{};
        QString reason;
        switch (m_reader->next(&type, message, &reason)) {
        case LinkWire::FrameReader::Result::Frame:
            // Only a frame whose tag checks out shows that the relay end is there.
            m_lastReceived.start();
            if (type == LinkWire::FrameType::Message)
                return Pull::Message;
            if (type == LinkWire::FrameType::End) {
                takeEndFrame(*message);
                message->clear();
                return Pull::Ended;
            }
            continue;
        case LinkWire::FrameReader::Result::Refused:
            finish(End::Broken, reason, EPROTO);
            return Pull::Ended;
        case LinkWire::FrameReader::Result::NeedMore:
            break;
        }
        if (m_socket->bytesAvailable() > 0) {
            m_reader->feed(m_socket->read(std::min(m_socket->bytesAvailable(), ReadChunk)));
            continue;
        }
        if (!m_peerClosed)
            return Pull::Wait;
        if (m_reader->buffered() > 0)
            finish(End::Broken, QStringLiteral("Связь с сервером канала оборвалась посреди кадра"), EPROTO);
        else
            finish(End::Broken, QStringLiteral("Связь с сервером канала оборвалась: соединение закрыто без "
                                               "завершающего кадра"), ECONNRESET);
        return Pull::Ended;
    }
    // Reached when the link is not Up, including right after a finish inside the loop.
    return Pull::Ended;
}

void NetworkLink::onSilenceCheck()
{
    if (m_state != State::Up)
        return;
    // The timer is not restarted for every frame; when it fires it measures what is left. With
    // 15000 ms of allowed silence and a frame 6000 ms ago, it re-arms for 9000 ms.
    const qint64 left = m_timings.silenceMs - m_lastReceived.elapsed();
    if (left > 0) {
        m_silenceTimer.start(static_cast<int>(left));
        return;
    }
    fail(End::Broken, QStringLiteral("Сервер канала молчит дольше %1 с").arg(m_timings.silenceMs / 1000.0), ETIMEDOUT);
}

void NetworkLink::onHeartbeatDue()
{
    if (m_state != State::AwaitFirst && m_state != State::Up)
        return;
    // A heartbeat is sent every heartbeatMs while in AwaitFirst or Up, whatever else was sent in
    // between.
    sendFrame(LinkWire::FrameType::Heartbeat);
    m_heartbeatTimer.start(m_timings.heartbeatMs);
}

void NetworkLink::sendFrame(LinkWire::FrameType type)
{
    // Heartbeats carry no payload; the writer gives the frame its number and tag.
    m_socket->write(m_writer->frame(type, {}));
}
