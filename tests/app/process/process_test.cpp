#include "app/demo.h"

#include "common/testsupport.h"
#include "databasecheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

// The workstation as a process, stopped by a signal.
namespace {

// Lines of every device file of the folder (the demo's identifiers + ".txt").
int deviceFileLines(const QString& folder)
{
    int lines = 0;
    QDirIterator it(folder, {QStringLiteral("3527600500*.txt")}, QDir::Files);
    while (it.hasNext())
        lines += int(testsupport::readFileBytes(it.next()).count("\r\n"));
    return lines;
}

void startWorkstation(QProcess& psi, const QTemporaryDir& home, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Pipes live in the test's folder, away from a demo someone runs.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // The browser engine of the report panes is not ours to check for leaks.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    psi.setProcessEnvironment(env);
    psi.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    psi.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-psi"), QStringList{QStringLiteral("--home"), home.path()} + arguments);
}

} // namespace

// The demo end to end as a process: relay-sim sends, the workstation writes
// device files and traffic rows, and a stop signal closes it as "Выход" does,
// with every received record stored and relay-sim stopped.
TEST(Process, StopSignalClosesTheDemoOrderlyAndLosesNothing)
{
    for (int signal : {SIGTERM, SIGINT}) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess psi;
        startWorkstation(psi, home, {QStringLiteral("--demo")});
        ASSERT_TRUE(psi.waitForStarted(10000));
        const bool heard = testsupport::waitUntil([&] { return deviceFileLines(home.path()) >= 40; }, 60000);
        ::kill(psi.processId(), signal);
        ASSERT_TRUE(psi.waitForFinished(30000));
        ASSERT_TRUE(heard) << "no records within a minute";
        EXPECT_EQ(psi.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(psi.exitCode(), 0) << signal;
        EXPECT_FALSE(QFileInfo::exists(home.filePath(Demo::PipeName))) << "relay-sim left running";
        const int lines = deviceFileLines(home.path());
        EXPECT_EQ(scalarOfFile(home.filePath(QStringLiteral("orvek.db")), QStringLiteral("select count(*) from PSI_TRAFFIC")), lines)
            << signal;
    }
}

// Unreachable database: the connection dialog waits; a stop signal then ends
// the program as a cancel does, without touching the settings file.
TEST(Process, StopSignalDuringTheConnectionDialogEndsWithoutSaving)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testsupport::writeFileBytes(home.filePath(QStringLiteral("blocker")), "x");
    const QByteArray ini = "[DB]\r\nProvider=Provider=SQLite;Data Source=" + home.filePath(QStringLiteral("blocker/orvek.db")).toUtf8()
                           + "\r\n";
    testsupport::writeFileBytes(home.filePath(QStringLiteral("orvekm.ini")), ini);
    QProcess psi;
    startWorkstation(psi, home, {});
    ASSERT_TRUE(psi.waitForStarted(10000));
    // The stop handler is in place before the folder gets its templates.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(home.filePath(QStringLiteral("PATTERNS"))); }, 20000));
    ::kill(psi.processId(), SIGTERM);
    ASSERT_TRUE(psi.waitForFinished(20000));
    EXPECT_EQ(psi.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(psi.exitCode(), 0);
    EXPECT_EQ(testsupport::readFileBytes(home.filePath(QStringLiteral("orvekm.ini"))), ini);
}
