#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Who may serve the relay's pipe: the relay's program file and the account it
// runs as, each checked when given. The bridge opens the pipe with an
// identification-only token, so a program serving the pipe cannot act as the
// bridge, and refuses a pipe that another program serves.
class RelayIdentity final
{
public:
    // Empty image or account: that part is not checked. False with a reason
    // when the account is unknown.
    bool set(const std::wstring& image, const std::wstring& account, std::string& error);
    bool checksAnything() const { return !m_image.empty() || !m_accountSid.empty(); }

    // True when the server of the open pipe is the relay; else false with
    // what serves it (process id, program file, account).
    bool servesPipe(HANDLE pipe, std::string& reason) const;

private:
    std::wstring m_image;
    std::vector<BYTE> m_accountSid;
    std::string m_accountText;
};

// The text of a wide string in UTF-8, for the log.
std::string utf8(const std::wstring& text);
