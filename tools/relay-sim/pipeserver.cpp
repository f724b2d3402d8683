/*
 * Serves the local socket mode: pipePath chooses where the socket lives, listenOn makes a
 * SOCK_SEQPACKET Unix socket there, acceptClient waits for one client and sendMessage writes to
 * it. A sequenced-packet socket keeps message boundaries, so each sendMessage arrives as one
 * message.
 */
#include "pipeserver.h"

#include "simshared.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

QString pipePath(const SimOptions& o)
{
    // The directory comes from the options, else XDG_RUNTIME_DIR, else /tmp.
    QString dir = o.pipeDir;
    if (dir.isEmpty())
        dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    return QDir(dir).filePath(o.pipeName);
}

int listenOn(const QString& path, int mode, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly shorter than sun_path, so the zeroed address keeps a terminating NUL.
    if (name.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) {
        *error = QStringLiteral("pipe path too long: ") + path;
        return -1;
    }
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));

    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = QStringLiteral("not a socket, left alone: ") + path;
            return -1;
        }
        // An existing socket file is removed only when nothing accepts a connection on it; a live
        // server or any other file type is left in place.
        const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live) {
            *error = QStringLiteral("another server serves ") + path;
            return -1;
        }
        ::unlink(name.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // The umask is narrowed around bind so the socket file never exists with wider permissions:
    // mode 0660 gives umask 0117.
    const mode_t old = ::umask(0777 & ~static_cast<mode_t>(mode));
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 4) != 0) {
        *error = QStringLiteral("cannot serve %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    ::chmod(name.constData(), static_cast<mode_t>(mode));
    return fd;
}

int acceptClient(int listener, const SimOptions& o)
{
    QElapsedTimer waited;
    waited.start();
    while (!stopRequested) {
        // The wait counts from the call; polling in 100 ms slices lets a stop end it, and a failed
        // accept just waits again.
        if (o.waitClient > 0 && waited.elapsed() >= o.waitClient * 1000)
            return -1;
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                return fd;
        }
    }
    return -1;
}

bool sendMessage(int fd, const QByteArray& message)
{
    for (;;) {
        // MSG_NOSIGNAL turns a vanished reader into an error instead of SIGPIPE; a result short of
        // the full size also counts as failure.
        if (::send(fd, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL) == message.size())
            return true;
        if (errno == EINTR && !stopRequested)
            continue;
        return false;
    }
}
