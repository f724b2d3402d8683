#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The client end of a relay's message-mode named pipe: opens \\SERVER\pipe\NAME
// in message read mode, at identification level only, and reads one whole message at a time, gathering a long
// one through ERROR_MORE_DATA. Reads are overlapped, so a caller waits on
// event() beside its other handles and can stop at any time; a caller that
// does not ask for the next message leaves the rest in the relay's pipe buffer.
class PipeReader final
{
public:
    enum class Open { Opened, Absent, Failed };
    enum class Read { Pending, Message, Ended, Failed };

    // A message longer than this is refused instead of being held in memory.
    explicit PipeReader(size_t maxMessage);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Absent covers a pipe that is not there and one whose every instance is
    // busy: both are worth trying again later.
    Open open(const std::wstring& path, std::string& error);
    bool isOpen() const { return m_pipe != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return m_pipe; }
    void close();

    // Starts reading the next message; then wait on event() and call poll().
    Read start(std::vector<uint8_t>& message, std::string& error);
    Read poll(std::vector<uint8_t>& message, std::string& error);
    bool reading() const { return m_pending; }
    HANDLE event() const { return m_event; }

private:
    Read issue(std::vector<uint8_t>& message, std::string& error);
    // Takes the part of the read that completed; more when the message goes on.
    Read finishPart(std::vector<uint8_t>& message, bool& more, std::string& error);
    static Read failed(DWORD code, std::string& error);

    size_t m_maxMessage;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_event = nullptr;
    OVERLAPPED m_overlapped{};
    bool m_pending = false;
    std::vector<uint8_t> m_chunk;
};

// The text of a Windows error code.
std::string systemErrorText(DWORD code);
