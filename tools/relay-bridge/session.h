#pragma once

#include "crypto.h"

#include <winsock2.h>

#include <string>

struct BridgeConfig
{
    std::wstring pipePath; // \\.\pipe\NAME
    std::string pipeText;  // the same, for the log
    crypto::Bytes key;
};

// One workstation from its first byte to its last: the handshake, then the
// relay's pipe forwarded message by message until either side ends. Owns the
// socket and closes it.
void serveWorkstation(SOCKET socket, const std::string& peer, const BridgeConfig& config);
