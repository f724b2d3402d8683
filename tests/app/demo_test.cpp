#include "app/demo.h"

#include "base/programfolder.h"
#include "common/testsupport.h"
#include "storage/datamodule.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

namespace {

int scalar(const QString& dbFile, const QString& sql)
{
    int value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-check"));
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-check"));
    return value;
}

// Lines of every device file of the folder (15-digit identifiers + ".txt").
int deviceFileLines(const QString& folder)
{
    int lines = 0;
    QDirIterator it(folder, {QStringLiteral("3527600500*.txt")}, QDir::Files);
    while (it.hasNext())
        lines += int(testsupport::readFileBytes(it.next()).count("\r\n"));
    return lines;
}

} // namespace

TEST(Demo, PreparingTwiceKeepsOneModelAndOneStock)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramFolder::set(home.path());
    TDM dm;
    // A site whose settings name a server: the demo still uses the embedded file.
    dm.setProvider(QStringLiteral("Provider=SQLOLEDB;Data Source=server"));
    QStringList first;
    QStringList second;
    QString error;
    const int stock = Demo::prepareDatabase(dm, &first, &error);
    ASSERT_GT(stock, 0) << error.toStdString();
    EXPECT_EQ(Demo::prepareDatabase(dm, &second, &error), stock) << error.toStdString();
    EXPECT_FALSE(dm.connected());
    EXPECT_EQ(first, Demo::deviceIds());
    EXPECT_EQ(second, first);
    EXPECT_EQ(first.size(), Demo::Rows * Demo::Cols);
    EXPECT_EQ(first.first(), QStringLiteral("352760050001001"));
    const QString file = home.filePath(QStringLiteral("orvek.db"));
    EXPECT_EQ(scalar(file, QStringLiteral("select count(*) from models where name='Демо-трекер'")), 1);
    EXPECT_EQ(scalar(file, QStringLiteral("select count(*) from PSI_stock")), 1);
    EXPECT_EQ(scalar(file, QStringLiteral("select count(*) from PSI_TEST_DEVICES where row between 1 and 4 and col between 1 and 5")), 20);
}

// The demo end to end as a process: relay-sim sends, the workstation writes
// device files and traffic rows, and a stop signal closes it as "Выход" does,
// with every received record stored and relay-sim stopped.
TEST(Demo, StopSignalClosesOrderlyAndLosesNothing)
{
    for (int signal : {SIGTERM, SIGINT}) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess psi;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The demo pipe lives in the test's folder, away from a demo someone runs.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        psi.setProcessEnvironment(env);
        psi.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        psi.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-psi"), {QStringLiteral("--home"), home.path(), QStringLiteral("--demo")});
        ASSERT_TRUE(psi.waitForStarted(10000));
        const bool heard = testsupport::waitUntil([&] { return deviceFileLines(home.path()) >= 40; }, 60000);
        ::kill(psi.processId(), signal);
        ASSERT_TRUE(psi.waitForFinished(30000));
        ASSERT_TRUE(heard) << "no records within a minute";
        EXPECT_EQ(psi.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(psi.exitCode(), 0) << signal;
        EXPECT_FALSE(QFileInfo::exists(home.filePath(Demo::PipeName))) << "relay-sim left running";
        const int lines = deviceFileLines(home.path());
        EXPECT_EQ(scalar(home.filePath(QStringLiteral("orvek.db")), QStringLiteral("select count(*) from PSI_TRAFFIC")), lines)
            << signal;
    }
}
