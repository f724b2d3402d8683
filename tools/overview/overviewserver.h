#pragma once

#include "passwordfile.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

class LiveFeed;
class QTcpSocket;

// Who may read the page: the password (none: anyone who reaches the port),
// and the names a browser may call the service by (empty: any), which keeps
// other web sites from reading a service on the loopback address through a
// name of their own.
struct AccessRules
{
    std::optional<PasswordFile::Stored> password;
    QStringList hosts;   // "name:port", lower case
};

// The overview's HTTP service, read-only: the page and its script and style
// built into the program, the racks now (/api/live), the figures of a period
// (/api/stats?from=yyyy-MM-dd&to=yyyy-MM-dd) and the racks pushed as server-sent
// events (/events) whenever they change. The library parses HTTP; this class
// only answers whole requests, and every refusal is logged with its reason.
class OverviewServer final : public QAbstractHttpServer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverviewServer)

public:
    using StatsSource = std::function<QByteArray(const QDate& from, const QDate& to)>;

    OverviewServer(LiveFeed& feed, StatsSource stats, AccessRules access, QObject* parent = nullptr);

    int streams() const { return int(m_streams.size()); }
    static constexpr int MaxStreams = 32;
    static constexpr qint64 MaxPendingStreamBytes = 4 * 1024 * 1024;

signals:
    void streamOpened();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply
    {
        int status = 200;
        QByteArray type;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    Reply answer(const QHttpServerRequest& request, QTcpSocket* socket);
    std::optional<Reply> refusal(const QHttpServerRequest& request, const QString& peer);
    bool passwordAccepted(const QByteArray& authorization, const QString& peer);
    Reply stats(const QHttpServerRequest& request);
    void send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);
    void openStream(const QHttpServerRequest& request, QTcpSocket* socket);
    void push(const QByteArray& json);

    LiveFeed& m_feed;
    StatsSource m_stats;
    AccessRules m_access;
    QHash<QString, QPair<QByteArray, QByteArray>> m_files;   // path -> type, body
    QList<QPointer<QTcpSocket>> m_streams;
    QSet<QByteArray> m_acceptedKeys;                         // hashes of accepted credentials
    QHash<QString, QList<qint64>> m_failures;                // peer address -> times of wrong passwords
};
