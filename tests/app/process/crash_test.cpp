/*
 * Starts relay-sim and the workstation on one temporary home folder, lets the workstation take at
 * least 3000 records, and kills it with SIGKILL one second after noting the line count. The device
 * files and the SQLite database are then checked for whole lines, integrity and a loss no larger
 * than that last second. A second workstation on the same folder then takes 1000 more records and
 * is stopped with SIGTERM. Every record it received must then be a new row.
 */
#include "common/testsupport.h"
#include "databasecheck.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <iostream>

// The workstation killed outright during a fast intake, then started again.
namespace {

const QString PipeName = QStringLiteral("crash");

// Totals over every matching device file in a folder.
struct DeviceFiles
{
    int lines = 0;
    // Stays true only if every file is empty or ends on CRLF, so a line cut off by the kill shows
    // as false.
    bool wholeLines = true;
};

// relay-sim's generated identifiers: 11111 and the position.
DeviceFiles readDeviceFiles(const QString& folder)
{
    DeviceFiles result;
    QDirIterator it(folder, {QStringLiteral("11111*.txt")}, QDir::Files);
    while (it.hasNext()) {
        const QByteArray bytes = testsupport::readFileBytes(it.next());
        // A record counts once its CRLF is written: "a\r\nb" gives one line, and its wholeLines is
        // false.
        result.lines += int(bytes.count("\r\n"));
        result.wholeLines = result.wholeLines && (bytes.isEmpty() || bytes.endsWith("\r\n"));
    }
    return result;
}

QString integrityOf(const QString& dbFile)
{
    // A named connection of its own, so the default connection is left alone.
    const QString connection = QStringLiteral("integrity-check");
    QString value;
    {
        // The handle lives only in this block, so none is still alive when removeDatabase runs
        // below.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                value = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return value;
}

void startWorkstation(QProcess& psi, const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    psi.setProcessEnvironment(env);
    psi.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    psi.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-psi"), {QStringLiteral("--home"), home.path()});
}

} // namespace

// SIGKILL loses at most the traffic rows of the last second: the database
// stays intact, every device file holds whole lines, and the workstation
// started again stores everything it receives.
class Crash : public ::testing::TestWithParam<const char*>
{
};

// At a bench's rate, and as fast as relay-sim sends.
INSTANTIATE_TEST_SUITE_P(Rates, Crash, ::testing::Values("50", "0"));

TEST_P(Crash, SigkillLosesAtMostTheLastSecondOfTrafficRows)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The pipe's name and folder are in the settings, so the workstation listens where relay-sim
    // is told to send.
    testsupport::writeFileBytes(home.filePath(QStringLiteral("orvekm.ini")),
                                "[Server]\r\nPipeName=" + PipeName.toUtf8() + "\r\nPipeDir=" + home.path().toUtf8() + "\r\n");
    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A 4 x 5 grid of devices; the rate is the test parameter, and "0" means as fast as relay-sim
    // sends.
    relay.start(QStringLiteral(ORVEK_BIN_DIR "/relay-sim"),
                {QStringLiteral("--pipe"), PipeName, QStringLiteral("--dir"), home.path(), QStringLiteral("--rows"),
                 QStringLiteral("4"), QStringLiteral("--cols"), QStringLiteral("5"), QStringLiteral("--rate"),
                 QString::fromLatin1(GetParam()), QStringLiteral("--quiet")});
    ASSERT_TRUE(relay.waitForStarted(10000));
    const QString dbFile = home.filePath(QStringLiteral("orvek.db"));

    QProcess psi;
    startWorkstation(psi, home);
    ASSERT_TRUE(psi.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return readDeviceFiles(home.path()).lines >= 3000; }, 60000));
    // The lines of the last second before the kill bound what may be missing.
    const int secondBefore = readDeviceFiles(home.path()).lines;
    // The kill falls a second after secondBefore was read, so the lines written in that second are
    // the most that may be lost.
    QThread::msleep(1000);
    ::kill(psi.processId(), SIGKILL);
    ASSERT_TRUE(psi.waitForFinished(20000));
    const DeviceFiles killed = readDeviceFiles(home.path());
    const int rows = scalarOfFile(dbFile, QStringLiteral("select count(*) from PSI_TRAFFIC"));
    EXPECT_EQ(integrityOf(dbFile), QStringLiteral("ok"));
    EXPECT_TRUE(killed.wholeLines);
    // The database never holds more traffic rows than there are records in the files.
    EXPECT_LE(rows, killed.lines);
    // This reduces to rows >= secondBefore: with 3000 lines before, 3050 at the kill and 3020
    // rows, 30 lost fits within 50.
    EXPECT_LE(killed.lines - rows, killed.lines - secondBefore) << rows << " rows of " << killed.lines;
    std::cout << "SIGKILL at rate " << GetParam() << ", embedded: " << killed.lines << " records received, "
              << killed.lines - secondBefore << " in the last second, " << killed.lines - rows << " lost\n";

    // Started again, it stores every record it receives.
    QProcess again;
    startWorkstation(again, home);
    ASSERT_TRUE(again.waitForStarted(10000));
    // Waits for 1000 records beyond those of the first run, so the second run has stored traffic
    // of its own.
    ASSERT_TRUE(testsupport::waitUntil([&] { return readDeviceFiles(home.path()).lines >= killed.lines + 1000; }, 60000));
    ::kill(again.processId(), SIGTERM);
    ASSERT_TRUE(again.waitForFinished(30000));
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    const DeviceFiles after = readDeviceFiles(home.path());
    EXPECT_TRUE(after.wholeLines);
    // Rows added since the kill must match the lines added since the kill, exactly and without
    // loss.
    EXPECT_EQ(scalarOfFile(dbFile, QStringLiteral("select count(*) from PSI_TRAFFIC")) - rows, after.lines - killed.lines);
    EXPECT_EQ(integrityOf(dbFile), QStringLiteral("ok"));

    relay.terminate();
    ASSERT_TRUE(relay.waitForFinished(10000));
}
