// Message framing and record intake: the input is a series of pipe messages
// (each a 16-bit length and its bytes) that a relay sends over a real pipe
// before it hangs up. Every message must be handled and the link must end.
#include "fuzzinput.h"

#include "base/regionalsettings.h"
#include "bench/devicefiles.h"
#include "bench/ui/journal.h"
#include "bench/messageintake.h"
#include "bench/rackgridmodel.h"
#include "link/pipeclient.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The receiving side of the workstation, kept across inputs as it is kept
// across messages; the journal stays out of sight, as when the reports page is shown.
struct Bench
{
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("home"));
    RegionalSettings regional = RegionalSettings::russian();
    QTextEdit Log;
    QCheckBox cbZero;
    Journal journal{&Log, &cbZero, regional};
    RackGridModel grid;
    DeviceFiles files{folder, regional, [this](const QString& line) { journal.addPlainLine(line); }};
    MessageIntake intake{&journal, &files, &grid, regional};
    int listener = -1;
    int inputs = 0;

    Bench()
    {
        QDir().mkpath(folder);
        grid.setSize(2, 2);
        grid.setCellText(0, 0, QStringLiteral("111"));
        listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0)
            std::abort();
    }

    // Garbage identifiers make a file each; a long run must not fill the disk.
    void tidy()
    {
        if (++inputs % 1000 == 0) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench* bench = new Bench;
    bench->tidy();
    TPipeClient client;
    client.setPipeDir(bench->dir.path());
    client.setPipeName(QStringLiteral("pipe"));
    int handled = 0;
    bool ended = false;
    QObject::connect(&client, &TPipeClient::pipeMessage, [&](const QByteArray& message) {
        ++handled;
        bench->intake.handleMessage(message);
    });
    QObject::connect(&client, &TPipeClient::pipeDisconnect, [&] { ended = true; });
    if (!client.Connect(0, true))
        std::abort();
    const int server = ::accept4(bench->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (server < 0)
        std::abort();

    FuzzInput in(data, size);
    int sent = 0;
    bool control = false;   // a control message: gathering may join messages
    while (!in.atEnd()) {
        const QByteArray message = in.bytes(in.value<uint16_t>());
        ++sent;
        control = control || (message.size() == 16 && message.mid(4, 4) == "MAGC");
        while (::send(server, message.constData(), static_cast<size_t>(message.size()), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                std::abort();
            QCoreApplication::processEvents();
        }
    }
    ::close(server);
    int passes = 0;
    while (!ended) {
        if (++passes > 100000)
            __builtin_trap();   // the hang-up was never seen
        QCoreApplication::processEvents();
    }
    // Every message sent before the hang-up is handled (gathering joins
    // messages, so then fewer, never more); what the journal holds stays bounded.
    if (handled > sent || (!control && handled != sent) || bench->journal.pendingBytes() > 64 * 1024 * 1024)
        __builtin_trap();
    return 0;
}
