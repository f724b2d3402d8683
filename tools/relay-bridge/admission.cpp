#include "admission.h"

#include <windows.h>

#include <algorithm>

Admission::Admission(const Limits& limits) : m_limits(limits)
{
    InitializeCriticalSection(&m_lock);
}

Admission::~Admission()
{
    DeleteCriticalSection(&m_lock);
}

bool Admission::admit(SOCKET socket, const std::string& address, bool* pushedOut)
{
    EnterCriticalSection(&m_lock);
    *pushedOut = false;
    const auto fromAddress = std::count_if(m_pending.begin(), m_pending.end(),
                                           [&](const Pending& p) { return p.address == address; });
    const bool admitted = static_cast<size_t>(fromAddress) < m_limits.perAddress;
    if (admitted && m_pending.size() >= m_limits.handshakes && !m_pending.empty()) {
        auto oldest = std::find_if(m_pending.begin(), m_pending.end(), [](const Pending& p) { return !p.greeted; });
        if (oldest == m_pending.end())
            oldest = m_pending.begin();
        // The socket stays open until its own thread closes it: only its reads end here.
        shutdown(oldest->socket, SD_BOTH);
        m_pending.erase(oldest);
        *pushedOut = true;
    }
    if (admitted)
        m_pending.push_back({socket, address});
    LeaveCriticalSection(&m_lock);
    return admitted;
}

void Admission::greeted(SOCKET socket)
{
    EnterCriticalSection(&m_lock);
    for (Pending& p : m_pending) {
        if (p.socket == socket)
            p.greeted = true;
    }
    LeaveCriticalSection(&m_lock);
}

void Admission::endHandshake(SOCKET socket)
{
    EnterCriticalSection(&m_lock);
    std::erase_if(m_pending, [socket](const Pending& p) { return p.socket == socket; });
    LeaveCriticalSection(&m_lock);
}

bool Admission::link()
{
    EnterCriticalSection(&m_lock);
    const bool free = m_linked < m_limits.linked;
    if (free)
        ++m_linked;
    LeaveCriticalSection(&m_lock);
    return free;
}

void Admission::unlink()
{
    EnterCriticalSection(&m_lock);
    --m_linked;
    LeaveCriticalSection(&m_lock);
}
