// orvek-relay-bridge: on the relay server's computer, forwards the relay's
// named pipe to workstations that connect over TCP and prove the site key.

#include "crypto.h"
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

// Connections served at once; more are refused until one ends.
constexpr int MaxConnections = 64;
constexpr size_t MaxKeyFile = 64 * 1024;

std::atomic<int> g_connections{0};

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

int usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "orvek-relay-bridge: %s\n", problem);
    std::fprintf(stderr, "usage: orvek-relay-bridge.exe --pipe NAME --port N --key FILE\n"
                         "  --pipe NAME  the relay server's pipe \\\\.\\pipe\\NAME on this computer\n"
                         "  --port N     the TCP port the workstations connect to\n"
                         "  --key FILE   the site key file, the same as the workstations' KeyFile\n");
    return 2;
}

bool validPipeName(const std::wstring& name)
{
    return !name.empty() && name.size() <= 256 && name.find_first_of(L"\\/") == std::wstring::npos;
}

// The whole file is the key; it is never written anywhere.
bool readKey(const std::wstring& path, crypto::Bytes& key, std::string& error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot read the key file " + utf8(path) + ": " + socketErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= static_cast<LONGLONG>(MaxKeyFile);
    if (ok) {
        key.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = key.empty() || (ReadFile(file, key.data(), static_cast<DWORD>(key.size()), &read, nullptr)
                             && read == key.size());
    }
    CloseHandle(file);
    if (!ok || key.size() < linkframes::MinKeySize) {
        error = "the key file " + utf8(path) + " is not a site key (" + std::to_string(linkframes::MinKeySize)
                + " bytes or more, made by orvek-tool link key)";
        key.clear();
        return false;
    }
    return true;
}

struct Connection
{
    SOCKET socket;
    std::string peer;
    const BridgeConfig* config;
};

DWORD WINAPI serveConnection(void* argument)
{
    auto* connection = static_cast<Connection*>(argument);
    serveWorkstation(connection->socket, connection->peer, *connection->config);
    delete connection;
    --g_connections;
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring pipe, keyPath;
    long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--help" || option == L"-h") {
            usage(nullptr);
            return 0;
        }
        if (option == L"--version") {
            std::printf("orvek-relay-bridge %s\n", ORVEK_BRIDGE_VERSION);
            return 0;
        }
        if (i + 1 >= argc)
            return usage("every option takes a value");
        const wchar_t* value = argv[++i];
        if (option == L"--pipe") {
            pipe = value;
        } else if (option == L"--key") {
            keyPath = value;
        } else if (option == L"--port") {
            wchar_t* end = nullptr;
            port = std::wcstol(value, &end, 10);
            if (*value == 0 || *end != 0 || port < 1 || port > 65535)
                return usage("the port is a number from 1 to 65535");
        } else {
            return usage("unknown option");
        }
    }
    if (pipe.empty() || port < 0 || keyPath.empty())
        return usage("--pipe, --port and --key are all needed");
    if (!validPipeName(pipe))
        return usage("a pipe name has 1 to 256 characters, without \\ and /");

    BridgeConfig config;
    config.pipePath = L"\\\\.\\pipe\\" + pipe;
    config.pipeText = utf8(config.pipePath);
    std::string error;
    if (!readKey(keyPath, config.key, error) || !crypto::initialize(error) || !startWinsock(error)) {
        logLine("error: " + error);
        return 1;
    }
    Listener listener;
    std::string families;
    if (!listener.listen(static_cast<uint16_t>(port), families, error)) {
        logLine("error: cannot listen on port " + std::to_string(port) + ": " + error);
        return 1;
    }
    if (!error.empty())
        logLine("warning: " + error);
    logLine("listening on port " + std::to_string(port) + " (" + families + ") for the relay's pipe "
            + config.pipeText);

    for (;;) {
        std::string peer;
        SOCKET socket = listener.accept(peer, error);
        if (socket == INVALID_SOCKET) {
            logLine("error: accepting a connection: " + error);
            Sleep(1000);
            continue;
        }
        if (g_connections >= MaxConnections) {
            logLine("workstation " + peer + ": refused: " + std::to_string(MaxConnections)
                    + " connections are open already");
            closesocket(socket);
            continue;
        }
        ++g_connections;
        auto* connection = new Connection{socket, peer, &config};
        HANDLE thread = CreateThread(nullptr, 0, serveConnection, connection, 0, nullptr);
        if (!thread) {
            logLine("workstation " + peer + ": error: no thread to serve it");
            closesocket(socket);
            delete connection;
            --g_connections;
            continue;
        }
        CloseHandle(thread);
    }
}
