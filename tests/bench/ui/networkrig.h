#pragma once

#include "bench/ui/benchrig.h"
#include "link/linktestserver.h"

#include <QTemporaryDir>

#include <memory>

// The receiving side aimed at a relay end over the network link on 127.0.0.1,
// its key file in a folder of its own.
struct NetworkRig
{
    static inline const QString Server = QStringLiteral("127.0.0.1");

    BenchRig rig;
    QTemporaryDir keyDir;
    RelayRig relays{Transport::Tcp4, rig.dir.path(), keyDir.path()};

    // A relay end proving key; the workstation's side is pointed at it.
    std::unique_ptr<LinkTestServer> serve(const QByteArray& key)
    {
        auto server = std::make_unique<LinkTestServer>(key, Transport::Tcp4, relays.port);
        relays.port = server->port();
        relays.aim(rig.client);
        rig.link.setNames(QStringLiteral("pipe"), Server);
        rig.link.setKeyFile(relays.keyPath);
        return server;
    }
};
