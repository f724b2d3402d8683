// The floor of the intake: what no implementation can avoid per record. It
// takes the relay server's messages from the same SOCK_SEQPACKET pipe as the
// workstation and, per record, only opens the device file, appends one line as
// long as the record's full text form with its CR LF, and closes the file.
//
//   intake_floor SOCKET_PATH FOLDER
//
// Prints "floor records N seconds S rate R" on stdout, S and R taken from the
// first to the last record received. The line length is that of the full form
// of the first record, computed once.

#include "base/regionalsettings.h"
#include "device/mobile.h"
#include "device/mobilerecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

double nowSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Waits up to 30 s for the server's socket to accept.
int connectTo(const char* path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path)
        return -1;
    std::strcpy(addr.sun_path, path);
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        ::close(fd);
        ::usleep(10000);
    }
    return -1;
}

// Length of the device-file line of a record: its full form in the code page and CR LF.
size_t fullLineLength(QByteArrayView record)
{
    TMobile m;
    m.Init(TMobileRecord::fromBytes(record).value());
    return static_cast<size_t>(m.FullPrint(RegionalSettings::russian()).size()) + 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: intake_floor SOCKET_PATH FOLDER\n");
        return 2;
    }
    const int fd = connectTo(argv[1]);
    if (fd < 0) {
        std::fprintf(stderr, "intake_floor: cannot connect to %s\n", argv[1]);
        return 1;
    }
    const std::string folder = std::string(argv[2]) + '/';

    static char message[65536];
    std::string line;
    long long records = 0;
    long long failures = 0;
    double first = 0;
    double last = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, message, sizeof message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const QByteArrayView bytes(message, n);
        if (!TMobileRecord::fitsIn(bytes))
            continue;
        if (line.empty()) {
            line.assign(fullLineLength(bytes) - 2, 'x');
            line += "\r\n";
        }
        // The identifier: a length byte at offset 8, then at most 64 characters.
        const size_t idLength = std::min<size_t>(static_cast<unsigned char>(message[8]), 64);
        const std::string path = folder + std::string(message + 9, idLength) + ".txt";
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ++failures;
        if (file >= 0)
            ::close(file);
        last = nowSeconds();
        if (records++ == 0)
            first = last;
    }
    ::close(fd);
    const double seconds = last - first;
    std::printf("floor records %lld seconds %.3f rate %.0f failures %lld\n", records, seconds,
                seconds > 0 ? static_cast<double>(records - 1) / seconds : 0.0, failures);
    return failures == 0 ? 0 : 1;
}
