/*
 * Receives up to Slots messages from a socket in one recvmmsg call into fixed slots of a single
 * buffer, each with its own control area for credentials. ended and message then read the results
 * of that call by slot index.
 */
#include "link/pipereceiver.h"

#include <algorithm>
#include <cstring>

PipeReceiver::PipeReceiver() : m_buffer(Slots * SlotSize, Qt::Uninitialized)
{
    for (int i = 0; i < Slots; ++i)
        m_io[i] = {m_buffer.data() + i * SlotSize, static_cast<size_t>(SlotSize)};
}

int PipeReceiver::receive(int fd, int max)
{
    const int count = std::clamp(max, 1, Slots);
    for (int i = 0; i < count; ++i) {
        msghdr& header = m_headers[i].msg_hdr;
        header = {};
        header.msg_iov = &m_io[i];
        header.msg_iovlen = 1;
        header.msg_control = m_control[i].control;
        header.msg_controllen = sizeof m_control[i].control;
        m_headers[i].msg_len = 0;
    }
    // With MSG_TRUNC, msg_len can exceed SlotSize for a longer message, which is why message()
    // caps the copy to what the slot holds.
    return ::recvmmsg(fd, m_headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC,
                      nullptr);
}

bool PipeReceiver::ended(int i) const
{
    // With SO_PASSCRED every message, the empty one too, carries the sender's
    // credentials; the end of the link reads as 0 bytes without them.
    return m_headers[i].msg_len == 0 && m_headers[i].msg_hdr.msg_controllen == 0;
}

QByteArray PipeReceiver::message(int i) const
{
    const qsizetype size = std::min<qsizetype>(m_headers[i].msg_len, SlotSize);
    return size == 0 ? QByteArray() : QByteArray(m_buffer.constData() + i * SlotSize, size);
}
