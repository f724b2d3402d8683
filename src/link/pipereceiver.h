#pragma once

#include <QByteArray>

#include <array>
#include <sys/socket.h>
#include <sys/uio.h>

// Takes the messages waiting on the local pipe in one system call (recvmmsg):
// in a burst the pipe holds several, and one call for each costs the intake
// more than the messages' own handling. Every message keeps its own credentials,
// so an empty message still reads apart from the end of the link.
class PipeReceiver final
{
public:
    // Messages taken in one call at most.
    static constexpr int Slots = 16;
    // Larger than the biggest message a sender's default socket buffer lets
    // through. Only the pages a message fills are ever touched.
    static constexpr qsizetype SlotSize = 512 * 1024;

    PipeReceiver();

    // Up to max (at most Slots) messages without waiting: the count, or -1 with errno.
    int receive(int fd, int max);

    // Of the messages the last receive took: the link ended here.
    bool ended(int i) const;
    // The message's bytes (the head of a message larger than a slot).
    QByteArray message(int i) const;

private:
    struct Slot
    {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred))];
    };

    QByteArray m_buffer;
    std::array<iovec, Slots> m_io{};
    std::array<mmsghdr, Slots> m_headers{};
    std::array<Slot, Slots> m_control{};
};
