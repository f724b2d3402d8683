/*
 * Sends raw bytes to the service on localhost over a plain TCP socket and collects the reply while
 * the event loop runs. exchange connects, from a chosen local address if one is given, writes the
 * request, and reads until the service closes or complete judges the reply whole. It then splits
 * head from body at the first blank line and takes the status from an HTTP/1.1 status line.
 * getRequest builds the minimal GET that the tests send by default.
 */
#include "httpclient.h"

#include "common/testsupport.h"

#include <QTcpSocket>

namespace {

// Decides whether reading can stop. Without the blank line after the headers, the reply is never
// whole. With a Content-Length, it is whole once the body has that many bytes. Without one, an
// event stream is whole as soon as any body byte arrives, and anything else is whole at once.
bool complete(const QByteArray& got)
{
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = got.left(end).toLower();
    const qsizetype at = head.indexOf("content-length: ");
    if (at < 0)
        return !head.contains("text/event-stream") ? true : got.size() > end + 4;
    const qsizetype lineEnd = head.indexOf('\r', at);
    // 16 is the length of "content-length: ". For example, "content-length: 12\r" reads 12 up to
    // the carriage return; when the header is the last one, the number runs to the end of the
    // head.
    const qint64 length = head.mid(at + 16, lineEnd < 0 ? -1 : lineEnd - at - 16).toLongLong();
    return got.size() - (end + 4) >= length;
}

} // namespace

HttpReply exchange(quint16 port, const QByteArray& request, int waitMs, const QHostAddress& from)
{
    QTcpSocket socket;
    if (from != QHostAddress::Any)
        socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpReply reply;
    // A timed-out wait and a refused connection both report closed with status 0.
    if (!testsupport::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState
                                          || socket.state() == QAbstractSocket::UnconnectedState; }, waitMs)
        || socket.state() != QAbstractSocket::ConnectedState) {
        reply.closed = true;
        return reply;
    }
    socket.write(request);
    QByteArray got;
    testsupport::waitUntil([&] {
        got += socket.readAll();
        reply.closed = socket.state() == QAbstractSocket::UnconnectedState;
        return reply.closed || complete(got);
    }, waitMs);
    got += socket.readAll();
    const qsizetype end = got.indexOf("\r\n\r\n");
    reply.head = end < 0 ? got : got.left(end);
    reply.body = end < 0 ? QByteArray() : got.mid(end + 4);
    // Only an HTTP/1.1 status line yields a status; anything else leaves 0, which the tests read
    // as no answer.
    if (reply.head.startsWith("HTTP/1.1 "))
        reply.status = reply.head.mid(9, 3).toInt();
    return reply;
}

QByteArray getRequest(quint16 port, const QByteArray& path, const QByteArray& extraHeaders)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extraHeaders + "\r\n";
}
