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
        const auto out = pushOutCandidate();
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

std::vector<Admission::Pending>::iterator Admission::pushOutCandidate()
{
    // The oldest handshake that has not greeted yet, of the address holding the
    // most places: a flood comes from few addresses, each at its limit, while a
    // workstation holds one place until its thread has read its greeting (which
    // may take a while on a busy machine). Else the oldest.
    auto out = m_pending.end();
    size_t most = 0;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->greeted)
            continue;
        const auto places = static_cast<size_t>(std::count_if(
            m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.address == it->address; }));
        if (places > most) {
            most = places;
            out = it;
        }
    }
    return out != m_pending.end() ? out : m_pending.begin();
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
