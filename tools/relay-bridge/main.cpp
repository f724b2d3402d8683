// orvek-relay-bridge: on the relay server's computer, forwards the relay's
// named pipe to workstations that connect over TCP and prove the site key.

#include "admission.h"
#include "crypto.h"
#include "keyfile.h"
#include "linkframes.h"
#include "log.h"
#include "netsocket.h"
#include "session.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Always returns 2, so a caller can write "return usage(...)" and exit with that code on any
// argument error.
int usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "orvek-relay-bridge: %s\n", problem);
    std::fprintf(stderr, "usage: orvek-relay-bridge.exe --pipe NAME --port N --key FILE [--relay-exe PATH]\n"
                         "                              [--relay-account NAME]\n"
                         "  --pipe NAME           the relay server's pipe \\\\.\\pipe\\NAME on this computer\n"
                         "  --port N              the TCP port the workstations connect to\n"
                         "  --key FILE            the site key file, the same as the workstations' KeyFile\n"
                         "  --relay-exe PATH      the relay's program: a pipe another program serves is refused\n"
                         "  --relay-account NAME  the account the relay runs as: a pipe served under another\n"
                         "                        account is refused\n");
    return 2;
}

// Without separators the name cannot climb out of \\.\pipe\, which main.cpp prepends.
bool validPipeName(const std::wstring& name)
{
    return !name.empty() && name.size() <= 256 && name.find_first_of(L"\\/") == std::wstring::npos;
}

// Owned by the thread that serves it: serveConnection deletes it after the session ends, and
// serveForever deletes it itself only when no thread could be started.
struct Connection
{
    SOCKET socket;
    std::string peer;
    const BridgeConfig* config;
    Admission* admission;
};

DWORD WINAPI serveConnection(void* argument)
{
    auto* connection = static_cast<Connection*>(argument);
    serveWorkstation(connection->socket, connection->peer, *connection->config, *connection->admission);
    delete connection;
    return 0;
}

// The address of a peer written as HOST:PORT or [HOST]:PORT.
std::string addressOf(const std::string& peer)
{
    return peer.substr(0, peer.rfind(':'));
}

[[noreturn]] void serveForever(Listener& listener, const BridgeConfig& config)
{
    // One Admission is shared by every connection thread through the pointer in each Connection;
    // it lives for as long as this loop, which never returns.
    Admission admission({});
    std::string error;
    for (;;) {
        std::string peer;
        SOCKET socket = listener.accept(peer, error);
        if (socket == INVALID_SOCKET) {
            logLine("error: accepting a connection: " + error);
            // A short pause keeps a persistent accept failure from spinning the loop and flooding
            // the log.
            Sleep(1000);
            continue;
        }
        bool pushedOut = false;
        // The admission is keyed by the socket and counted per address; pushedOut reports that an
        // older handshake was ended to make room for this one.
        if (!admission.admit(socket, addressOf(peer), &pushedOut)) {
            logRefusal("too many handshakes from one address", "workstation " + peer);
            closesocket(socket);
            continue;
        }
        if (pushedOut)
            logRefusal("every handshake place taken: the oldest handshake was ended", "for workstation " + peer);
        auto* connection = new Connection{socket, peer, &config, &admission};
        HANDLE thread = CreateThread(nullptr, 0, serveConnection, connection, 0, nullptr);
        if (!thread) {
            logLine("workstation " + peer + ": error: no thread to serve it");
            // admit registered the socket, so its handshake entry is released here because no
            // Session will run to release it.
            admission.endHandshake(socket);
            closesocket(socket);
            delete connection;
            continue;
        }
        // Closing the handle only detaches the thread; it keeps running and owns the connection.
        CloseHandle(thread);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring pipe, keyPath, relayExe, relayAccount;
    long port = -1;
    // Each option consumes the next argument as its value; --help and -h are checked first because
    // they take none.
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--help" || option == L"-h") {
            usage(nullptr);
            return 0;
        }
        if (i + 1 >= argc)
            return usage("every option takes a value");
        const wchar_t* value = argv[++i];
        if (option == L"--pipe") {
            pipe = value;
        } else if (option == L"--key") {
            keyPath = value;
        } else if (option == L"--relay-exe") {
            relayExe = value;
        } else if (option == L"--relay-account") {
            relayAccount = value;
        } else if (option == L"--port") {
            wchar_t* end = nullptr;
            port = std::wcstol(value, &end, 10);
            // An empty value and trailing characters are both refused: "80x" stops wcstol at 'x',
            // so end points at a non-zero character.
            if (*value == 0 || *end != 0 || port < 1 || port > 65535)
                return usage("the port is a number from 1 to 65535");
        } else {
            return usage("unknown option");
        }
    }
    // port stays -1 until a valid --port is given, which is how a missing port is detected.
    if (pipe.empty() || port < 0 || keyPath.empty())
        return usage("--pipe, --port and --key are all needed");
    if (!validPipeName(pipe))
        return usage("a pipe name has 1 to 256 characters, without \\ and /");

    BridgeConfig config;
    config.pipePath = L"\\\\.\\pipe\\" + pipe;
    config.pipeText = utf8(config.pipePath);
    // The checks short-circuit in order, so error holds the reason from the first step that
    // failed.
    std::string error;
    if (!readKeyFile(keyPath, config.key, error) || !config.relay.set(relayExe, relayAccount, error)
        || !crypto::initialize(error) || !startWinsock(error)) {
        logLine("error: " + error);
        return 1;
    }
    if (const std::string warning = keyFileWarning(keyPath); !warning.empty())
        logLine("warning: " + warning);
    if (!config.relay.checksAnything())
        logLine("warning: the pipe's server is not checked: give --relay-exe and --relay-account, so that no "
                "other program serving the pipe name feeds the workstations");
    Listener listener;
    std::string families;
    // A non-empty error after a successful listen means one address family failed while the other
    // listens; it is logged below as a warning.
    if (!listener.listen(static_cast<uint16_t>(port), families, error)) {
        logLine("error: cannot listen on port " + std::to_string(port) + ": " + error);
        return 1;
    }
    if (!error.empty())
        logLine("warning: " + error);
    logLine("listening on port " + std::to_string(port) + " (" + families + ") for the relay's pipe "
            + config.pipeText);
    // Runs until the process is stopped; wmain never returns from here.
    serveForever(listener, config);
}
