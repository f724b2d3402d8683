#pragma once

#include <QByteArray>
#include <QHostAddress>

// A plain TCP client for the service's tests: sends bytes as they are, so that
// requests no browser would send can be tried, and reads the answer while the
// event loop runs the service.
struct HttpReply
{
    int status = 0;        // 0: no answer
    QByteArray head;
    QByteArray body;
    bool closed = false;   // the service closed the connection
};

HttpReply exchange(quint16 port, const QByteArray& request, int waitMs = 5000,
                   const QHostAddress& from = QHostAddress::Any);

// A well-formed GET with the Host header of 127.0.0.1:port.
QByteArray getRequest(quint16 port, const QByteArray& path, const QByteArray& extraHeaders = {});
