#include "winehost.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>

#include <signal.h>
#include <sys/prctl.h>

namespace {

// A program of the test ends with the test program, even when that crashes.
void endWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

WineHost::WineHost()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    if (!m_dir.isValid()) {
        m_error = "no temporary folder";
        return;
    }
    m_environment.insert("WINEPREFIX", m_dir.filePath("prefix"));
    // The server's socket folder too goes with the temporary folder.
    m_environment.insert("TMPDIR", m_dir.filePath("tmp"));
    m_environment.insert("WINEDEBUG", "-all");
    // No .NET or browser engine is installed into the prefix, and no window opens.
    m_environment.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
    m_environment.remove("DISPLAY");
    m_environment.remove("WAYLAND_DISPLAY");
    if (QStandardPaths::findExecutable("wine").isEmpty() || QStandardPaths::findExecutable("wineserver").isEmpty()) {
        m_error = "Wine is not installed (scripts/install-deps.sh installs it)";
        return;
    }
    // One server for the whole run, started before the prefix is made so
    // that every program joins it instead of starting its own; it lingers
    // for a while after the last program, never for good.
    if (QDir().mkpath(m_environment.value("WINEPREFIX")) && QDir().mkpath(m_environment.value("TMPDIR"))
        && run("wineserver", {"-p30"}, 30000))
        run("wineboot", {"-i"}, 240000);
}

WineHost::~WineHost()
{
    if (m_dir.isValid())
        run("wineserver", {"-k"}, 30000);
}

bool WineHost::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    endWithParent(process);
    process.setProcessEnvironment(m_environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        m_error = program + " " + arguments.join(' ') + " failed";
        return false;
    }
    return true;
}

std::unique_ptr<QProcess> WineHost::start(const QString& exe, const QStringList& arguments) const
{
    auto process = std::make_unique<QProcess>();
    endWithParent(*process);
    process->setProcessEnvironment(m_environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    const QString program = QDir::isAbsolutePath(exe) ? exe : QStringLiteral(ORVEK_BIN_DIR "/") + exe;
    process->start("wine", QStringList{program} + arguments);
    return process;
}

bool waitForLine(QProcess& process, const QByteArray& text, QByteArray& seen, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        seen += process.readAllStandardOutput();
        if (seen.contains(text))
            return true;
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}
