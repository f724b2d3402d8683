/*
 * Reads whole messages from a message-mode named pipe with overlapped I/O into a fixed 64 KiB
 * chunk. start begins a read and issue loops while parts complete at once. poll takes a read that
 * finished later. finishPart appends each part and reports through more whether ERROR_MORE_DATA
 * says the message goes on. Only one read is outstanding at a time, and m_pending tracks it so
 * close can cancel it.
 */
#include "pipereader.h"

namespace {

constexpr DWORD ChunkSize = 64 * 1024;

bool pipeGone(DWORD code)
{
    // These codes mean the server closed or disconnected its end; failed reports them as Ended,
    // not as an error.
    return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA;
}

} // namespace

std::string systemErrorText(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // With ALLOCATE_BUFFER the system allocates text, which LocalFree releases; an unknown code
    // gives an empty text.
    std::string result = length > 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    // The code is always appended, so an unknown code still yields something like " (1234)".
    return result + " (" + std::to_string(code) + ")";
}

// The event is manual-reset and starts unsignalled; issue resets it before each read. A null event
// is reported only later, by open.
PipeReader::PipeReader(size_t maxMessage)
    : m_maxMessage(maxMessage)
    , m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    , m_chunk(ChunkSize)
{
}

PipeReader::~PipeReader()
{
    close();
    if (m_event)
        CloseHandle(m_event);
}

PipeReader::Open PipeReader::open(const std::wstring& path, std::string& error)
{
    // Reopening first drops any earlier pipe and cancels its read.
    close();
    if (!m_event) {
        error = "cannot create an event: " + systemErrorText(GetLastError());
        return Open::Failed;
    }
    // Reading needs no write access; changing the read mode needs the attributes.
    // The server gets an identification token only: it can tell who we are but
    // cannot act as us.
    HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = systemErrorText(code);
        // Only file-not-found and pipe-busy are Absent; every other failure is Failed.
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PIPE_BUSY ? Open::Absent : Open::Failed;
    }
    // Without message read mode, ReadFile would not report message boundaries through
    // ERROR_MORE_DATA, and gathering would merge messages.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
        error = "the pipe does not keep message boundaries: " + systemErrorText(GetLastError());
        CloseHandle(pipe);
        return Open::Failed;
    }
    m_pipe = pipe;
    return Open::Opened;
}

void PipeReader::close()
{
    if (m_pipe == INVALID_HANDLE_VALUE)
        return;
    // The read is cancelled and then waited for, because the system may still write into
    // m_overlapped and m_chunk until it completes.
    if (m_pending) {
        DWORD bytes = 0;
        CancelIoEx(m_pipe, &m_overlapped);
        GetOverlappedResult(m_pipe, &m_overlapped, &bytes, TRUE);
        m_pending = false;
    }
    CloseHandle(m_pipe);
    m_pipe = INVALID_HANDLE_VALUE;
}

PipeReader::Read PipeReader::start(std::vector<uint8_t>& message, std::string& error)
{
    message.clear();
    return issue(message, error);
}

PipeReader::Read PipeReader::issue(std::vector<uint8_t>& message, std::string& error)
{
    // A part that is there at once (an empty message included) is taken in
    // this loop; the read waits on the event only when the pipe is empty.
    for (;;) {
        // The event is manual-reset, so a signal left from the previous part would otherwise make
        // the caller's wait return at once.
        ResetEvent(m_event);
        m_overlapped = OVERLAPPED{};
        m_overlapped.hEvent = m_event;
        const BOOL ok = ReadFile(m_pipe, m_chunk.data(), ChunkSize, nullptr, &m_overlapped);
        const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
        if (code == ERROR_IO_PENDING) {
            m_pending = true;
            return Read::Pending;
        }
        // ERROR_MORE_DATA is not a failure: the chunk holds one full part and the rest of the
        // message follows.
        if (!ok && code != ERROR_MORE_DATA)
            return failed(code, error);
        bool more = false;
        const Read result = finishPart(message, more, error);
        if (!more)
            return result;
    }
}

PipeReader::Read PipeReader::poll(std::vector<uint8_t>& message, std::string& error)
{
    if (!m_pending)
        return Read::Pending;
    DWORD bytes = 0;
    // ERROR_IO_INCOMPLETE means the read is still running; any other result is taken by
    // finishPart, which asks again for the bytes and the error.
    if (!GetOverlappedResult(m_pipe, &m_overlapped, &bytes, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE)
        return Read::Pending;
    m_pending = false;
    bool more = false;
    const Read result = finishPart(message, more, error);
    // If the message goes on, the next part is read at once and appended to the same message.
    return more ? issue(message, error) : result;
}

PipeReader::Read PipeReader::finishPart(std::vector<uint8_t>& message, bool& more, std::string& error)
{
    DWORD bytes = 0;
    const BOOL ok = GetOverlappedResult(m_pipe, &m_overlapped, &bytes, FALSE);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && code != ERROR_MORE_DATA)
        return failed(code, error);
    // The limit counts the whole message so far. Example: with a 1 MiB limit, the seventeenth 64
    // KiB part would bring 1088 KiB and is refused.
    if (message.size() + bytes > m_maxMessage) {
        error = "a pipe message longer than " + std::to_string(m_maxMessage) + " bytes";
        return Read::Failed;
    }
    message.insert(message.end(), m_chunk.begin(), m_chunk.begin() + bytes);
    // A part that ended in ERROR_MORE_DATA has ok false, so more is true exactly when the message
    // continues.
    more = !ok;
    return Read::Message;
}

PipeReader::Read PipeReader::failed(DWORD code, std::string& error)
{
    if (pipeGone(code))
        return Read::Ended;
    error = "reading the pipe: " + systemErrorText(code);
    return Read::Failed;
}
