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
        const auto out = m_pending.begin() + static_cast<std::ptrdiff_t>(pushOutIndex(m_pending));
        // The socket stays open until its own thread closes it: only its reads end here.
        shutdown(out->socket, SD_BOTH);
        m_pending.erase(out);
        *pushedOut = true;
    }
    if (admitted)
        m_pending.push_back({socket, address});
    LeaveCriticalSection(&m_lock);
    return admitted;
}

size_t Admission::pushOutIndex(const std::vector<Pending>& pending)
{
    // The oldest handshake that has not greeted yet, of the address holding the
    // most places: a flood comes from few addresses, each at its limit, while a
    // workstation holds one place until its thread has read its greeting (which
    // may take a while on a busy machine). Else the oldest.
    size_t out = 0;
    size_t most = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].greeted)
            continue;
        const auto places = static_cast<size_t>(std::count_if(
            pending.begin(), pending.end(), [&](const Pending& p) { return p.address == pending[i].address; }));
        if (places > most) {
            most = places;
            out = i;
        }
    }
    return out;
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
