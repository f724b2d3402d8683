#pragma once

#include "connectionlimits.h"
#include "livefeed.h"
#include "overviewdatabase.h"
#include "overviewserver.h"
#include "storage/pgserver.h"

#include "base/settings.h"
#include "storage/datamodule.h"
#include "storage/sql/trafficsink.h"

#include <QHash>
#include <QTemporaryDir>
#include <memory>

// Two racks in a phase on a throwaway server database, their traffic written
// the way the workstation writes it (the traffic recorder over the server's
// store), and the overview service reading it on a port of its own.
//   stock A, model "Альфа", 2 x 3: A-GOOD, A-FLOOD (events past the flood
//     limit), A-SILENT (no message), A-GAPS (counters skipping: low delivery),
//     A-NOFIX (no valid fix), and one free position
//   stock B, model "Бета", 2 x 2: four devices heard with good fixes
class OverviewTest : public PgTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Messages of a device, stored now in the running phase.
    void send(const QString& id, int messages, int firstCounter = 1, int step = 1, bool valid = true, int event = 0);
    // Each failure cause once in stock A (flooding, no message, counters
    // skipping, no valid fix) and stock B's four devices heard.
    void sendSampleRows();
    // Ends phase 1 of both stocks.
    void finishPhases();
    // Messages of a device in the open run of its stock, counted from the traffic.
    qint64 countInRun(const QString& id);

    // The service on 127.0.0.1, polling every pollMs; port() once started.
    // checkHost: only "127.0.0.1:port" is taken as the server's name.
    void startService(AccessRules access = {}, int pollMs = 200, bool checkHost = false,
                      std::optional<QSslConfiguration> tls = std::nullopt);
    quint16 port() const { return m_listener ? m_listener->serverPort() : 0; }
    QString url(const QString& path = QStringLiteral("/")) const;

    std::unique_ptr<TDM> dm;
    int stockA = 0;
    int stockB = 0;
    TSettings settings;
    std::unique_ptr<OverviewDatabase> overviewDatabase;
    std::unique_ptr<LiveFeed> feed;
    std::unique_ptr<OverviewServer> server;

private:
    void writeRows(QList<TrafficRow>&& rows);

    QTemporaryDir m_refused;
    GuardedTcpServer* m_listener = nullptr;
};
