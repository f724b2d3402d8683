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
// A port nobody listens on now, from the system's free ones.
uint16_t freePort();
// True when this machine has IPv6 on its loopback interface.
bool hasIpv6Loopback();
// Each message whole, once and in order; a difference is named, not printed whole.
::testing::AssertionResult sameMessages(const QList<QByteArray>& received, const QList<QByteArray>& sent);

class BridgeRig : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The bridge for this test's pipe, port and key, with further options.
    QProcess& startBridge(const QStringList& options = {});
    // The test relay serving the messages, with its options (--repeat, --buffer BYTES);
    // program: another copy of it, to serve the pipe as a program that is not the relay.
    QProcess& startRelay(const QList<QByteArray>& messages, const QStringList& options = {},
                         const QString& program = QStringLiteral("testrelay.exe"));
    // Any program under the rig's Wine, stopped with the test.
    QProcess& startProgram(const QString& exe, const QStringList& arguments);
    // The Windows path of a file of this machine.
    static QString windowsPath(const QString& path);
    // A folder of this machine that the test's files go to.
    static QString scratchFolder();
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
