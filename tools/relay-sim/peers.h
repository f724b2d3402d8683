#pragma once

#include "linkserver.h"
#include "simoptions.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <vector>

// The workstations a record goes to: the one client of the pipe, or every
// workstation linked over the network.
class Peers
{
public:
    virtual ~Peers() = default;
    // Waits for a workstation; false when none comes (stop, --wait ran out).
    virtual bool waitForOne() = 0;
    // Takes the workstations that arrived meanwhile: between records only.
    virtual void adopt() {}
    // One message to every workstation; false when none is left.
    virtual bool send(const QByteArray& message) = 0;
    // Waits until the clock reads untilMs; false when no workstation is left.
    virtual bool pause(qint64 untilMs, const QElapsedTimer& clock) = 0;
};

// The one client of the pipe.
class PipePeer final : public Peers
{
public:
    PipePeer(int listener, const SimOptions& o) : m_listener(listener), m_options(o) {}
    ~PipePeer() override { drop(); }

    bool waitForOne() override;
    bool send(const QByteArray& message) override;
    bool pause(qint64 untilMs, const QElapsedTimer& clock) override;

private:
    // Ends the connection; always false.
    bool drop();

    int m_listener;
    const SimOptions& m_options;
    int m_fd = -1;
};

// Every workstation linked over the network.
class NetworkPeers final : public Peers
{
public:
    NetworkPeers(int listener, const QByteArray& key, const SimOptions& o);
    ~NetworkPeers() override;

    bool waitForOne() override;
    void adopt() override;
    bool send(const QByteArray& message) override;
    bool pause(qint64 untilMs, const QElapsedTimer& clock) override;

private:
    // Runs the step on every link; a link it fails on is ended and dropped.
    bool each(const std::function<bool(RelayEnd&)>& step);

    const SimOptions& m_options;
    LinkServer m_server;
    std::vector<std::unique_ptr<RelayEnd>> m_links;
};

