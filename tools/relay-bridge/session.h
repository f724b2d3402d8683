#pragma once

#include "admission.h"
#include "crypto.h"
#include "relayidentity.h"

#include <winsock2.h>

#include <string>

struct BridgeConfig
{
    std::wstring pipePath; // \\.\pipe\NAME
    std::string pipeText;  // the same, for the log
    crypto::Bytes key;
    RelayIdentity relay;
};

// One workstation from its first byte to its last: the handshake in its
// admitted place, the relay's pipe opened and checked, then forwarded message
// by message until either side ends. Owns the socket and closes it.
void serveWorkstation(SOCKET socket, const std::string& peer, const BridgeConfig& config, Admission& admission);
