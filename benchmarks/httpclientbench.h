#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

// A page of the overview as the benchmarks see it: one connection to the
// event stream, counting the events that arrive while the event loop runs.
class EventStreamClient
{
public:
    explicit EventStreamClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
        m_socket.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    }

    // Takes what arrived, keeping nothing but the count.
    void read()
    {
        QCoreApplication::processEvents();
        // The tail kept is shorter than the marker, so no event counts twice.
        const QByteArray scan = m_tail + m_socket.readAll();
        m_events += int(scan.count("event: live\n"));
        m_tail = scan.right(11);
    }

    bool waitForEvents(int count, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_events < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            read();
        }
        return m_events >= count;
    }

    int events() const { return m_events; }

private:
    QTcpSocket m_socket;
    QByteArray m_tail;
    int m_events = 0;
};
