#pragma once

#include "winehost.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// What the bridge's tests share: messages of the device format, and a rig
// that runs orvek-relay-bridge.exe and the test relay under one Wine prefix,
// booted once per test program.
namespace bridgerig {

inline constexpr int StartMs = 60000;
inline constexpr int DeliveryMs = 60000;

// A device record with its message counter.
QByteArray record(int counter);
// A multi-packet message's control message, as the relay sends it.
QByteArray control(const char kind[4]);
// Far longer than the pipe's buffer and the bridge's read chunk.
QByteArray longMessage();
QByteArray randomKey();
// True when this machine has IPv6 on its loopback interface.
bool hasIpv6Loopback();
// Each message whole, once and in order; a difference is named, not printed whole.
::testing::AssertionResult sameMessages(const QList<QByteArray>& received, const QList<QByteArray>& sent);

class BridgeRig : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QProcess& startBridge();
    // The test relay serving the messages, with its options (--repeat, --buffer BYTES).
    QProcess& startRelay(const QList<QByteArray>& messages, const QStringList& options = {});
    // True once the bridge has logged a line holding text.
    ::testing::AssertionResult bridgeLogs(const QByteArray& text);

    QString m_pipe;
    uint16_t m_port = 0;
    QByteArray m_key;
    QString m_keyPath;
    QByteArray m_bridgeLog;

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess* m_bridge = nullptr;
};

} // namespace bridgerig
