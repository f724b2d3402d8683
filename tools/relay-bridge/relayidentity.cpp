/*
 * Decides whether the process serving an open pipe is the relay. set stores an optional program
 * path, made absolute, and an optional account resolved to a SID. servesPipe finds the server
 * process id, reads that process's image path and token user, and compares each against whichever
 * of the two was given, producing a reason text for the log.
 */
#include "relayidentity.h"

#include "pipereader.h"

#include <memory>

namespace {

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring fullPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
    // The result is used only when it fits the buffer; otherwise the path is returned as given.
    return length > 0 && length < std::size(buffer) ? std::wstring(buffer, length) : path;
}

bool samePath(const std::wstring& a, const std::wstring& b)
{
    // Ordinal comparison that ignores case, matching how Windows paths usually compare.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE)
        == CSTR_EQUAL;
}

std::wstring processImage(HANDLE process)
{
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(std::size(buffer));
    return QueryFullProcessImageNameW(process, 0, buffer, &length) ? std::wstring(buffer, length) : std::wstring();
}

// The account's SID of the process's token; empty when it cannot be read.
std::vector<BYTE> processAccount(HANDLE process)
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw))
        return {};
    const Handle token(raw);
    DWORD size = 0;
    // The first call only asks for the size; a size of zero means the query itself failed.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    // The SID is copied out because it points into buffer, which dies when the function returns.
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

} // namespace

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

bool RelayIdentity::set(const std::wstring& image, const std::wstring& account, std::string& error)
{
    m_image = image.empty() ? std::wstring() : fullPath(image);
    m_accountSid.clear();
    m_accountText = utf8(account);
    if (account.empty())
        return true;
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use{};
    // This first call only fills the sizes; sidSize stays zero when the name cannot be resolved.
    LookupAccountNameW(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    std::vector<BYTE> sid(sidSize);
    std::wstring domain(domainSize, L'\0');
    if (sidSize == 0
        || !LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use)) {
        error = "unknown account " + m_accountText + ": " + systemErrorText(GetLastError());
        return false;
    }
    m_accountSid = std::move(sid);
    return true;
}

bool RelayIdentity::servesPipe(HANDLE pipe, std::string& reason) const
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid)) {
        reason = "the pipe's server cannot be told: " + systemErrorText(GetLastError());
        // When the server cannot be told, the pipe passes only if neither the program nor the
        // account is checked.
        return !checksAnything();
    }
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    const std::wstring image = process ? processImage(process.get()) : std::wstring();
    reason = "served by process " + std::to_string(pid) + " (" + (image.empty() ? "?" : utf8(image)) + ")";
    // If the process cannot be opened or its image read, image is empty, and a configured program
    // check then refuses.
    if (!m_image.empty() && (image.empty() || !samePath(fullPath(image), m_image))) {
        reason += ", not by the relay's program " + utf8(m_image);
        return false;
    }
    if (!m_accountSid.empty()) {
        // As with the image, an unreadable token yields an empty SID and refuses whenever an
        // account is configured.
        const std::vector<BYTE> account = process ? processAccount(process.get()) : std::vector<BYTE>();
        if (account.empty() || !EqualSid(const_cast<BYTE*>(account.data()), const_cast<BYTE*>(m_accountSid.data()))) {
            reason += ", not under the relay's account " + m_accountText;
            return false;
        }
    }
    return true;
}
