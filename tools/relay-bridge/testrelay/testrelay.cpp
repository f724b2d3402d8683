// A relay server of our own for the bridge's tests: serves \\.\pipe\NAME in
// message mode and writes the messages of a file (each a 4-byte little-endian
// length and its bytes) to each client, then disconnects it.
//   testrelay.exe --pipe NAME --messages FILE [--repeat] [--buffer BYTES]
// Prints "listening", "connected" and "sent N" lines as it goes.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void say(const char* text, unsigned long number = 0)
{
    std::printf(text, number);
    std::printf("\n");
    std::fflush(stdout);
}

bool readMessages(const std::wstring& path, std::vector<std::string>& messages)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    uint8_t size[4];
    bool ok = true;
    while (std::fread(size, 1, 4, file) == 4) {
        const uint32_t length = size[0] | (size[1] << 8) | (size[2] << 16) | (uint32_t(size[3]) << 24);
        std::string message(length, '\0');
        if (length > 0 && std::fread(message.data(), 1, length, file) != length) {
            ok = false;
            break;
        }
        messages.push_back(std::move(message));
    }
    std::fclose(file);
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring pipe, messagesPath;
    bool repeat = false;
    DWORD buffer = 4096;
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--repeat")
            repeat = true;
        else if (option == L"--pipe" && i + 1 < argc)
            pipe = argv[++i];
        else if (option == L"--messages" && i + 1 < argc)
            messagesPath = argv[++i];
        else if (option == L"--buffer" && i + 1 < argc)
            buffer = std::wcstoul(argv[++i], nullptr, 10);
        else {
            say("usage: testrelay.exe --pipe NAME --messages FILE [--repeat] [--buffer BYTES]");
            return 2;
        }
    }
    std::vector<std::string> messages;
    if (pipe.empty() || !readMessages(messagesPath, messages)) {
        say("error: no pipe name, or the messages file cannot be read");
        return 2;
    }
    const std::wstring path = L"\\\\.\\pipe\\" + pipe;
    do {
        HANDLE handle = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, buffer, buffer, 0,
                                         nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            say("error: CreateNamedPipe failed with %lu", GetLastError());
            return 1;
        }
        say("listening");
        if (!ConnectNamedPipe(handle, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            say("error: ConnectNamedPipe failed with %lu", GetLastError());
            CloseHandle(handle);
            return 1;
        }
        say("connected");
        unsigned long sent = 0;
        for (const std::string& message : messages) {
            DWORD written = 0;
            if (!WriteFile(handle, message.data(), static_cast<DWORD>(message.size()), &written, nullptr)
                || written != message.size()) {
                say("error: WriteFile failed with %lu", GetLastError());
                break;
            }
            ++sent;
        }
        // The client has read everything before it is let go.
        FlushFileBuffers(handle);
        DisconnectNamedPipe(handle);
        CloseHandle(handle);
        say("sent %lu", sent);
    } while (repeat);
    return 0;
}
