// The bridge's rule for a full set of handshake places, checked by a Windows
// program of its own under the rig's Wine.

#include "bridgerig.h"

#include <gtest/gtest.h>

namespace {

using namespace bridgerig;
using RelayBridgeAdmission = BridgeRig;

TEST_F(RelayBridgeAdmission, AFullSetOfPlacesPushesOutAFloodingAddressFirst)
{
    QProcess& check = startProgram(QStringLiteral("admission-check.exe"), {});
    ASSERT_TRUE(check.waitForFinished(StartMs));
    const QByteArray output = check.readAllStandardOutput();
    EXPECT_EQ(check.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("admission-check: 0 failures")) << output.constData();
}

} // namespace
