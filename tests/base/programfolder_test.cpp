/*
 * Checks how ProgramFolder chooses the process-wide program folder. A --home argument comes first,
 * either as a separate argument or in "--home=" form, then ORVEK_HOME. Next comes the executable's
 * folder if it holds orvekm.ini, and otherwise orvek-psi under XDG_DATA_HOME. The tests also check
 * that the folder is created, that paths become absolute without a trailing slash, that the origin
 * is reported, and the text of writeProblem. The fixture saves and restores the environment and
 * the global folder, since every test changes them.
 */
#include "base/programfolder.h"
#include "qtprinters.h"
#include "common/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Restores the process-wide folder and ORVEK_HOME after each case.
class ProgramFolderTest : public ::testing::Test
{
protected:
    // ORVEK_HOME is unset so that a value in the test's environment cannot decide which folder is
    // chosen.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = ProgramFolder::path();
        m_hadHome = qEnvironmentVariableIsSet("ORVEK_HOME");
        m_home = qgetenv("ORVEK_HOME");
        m_dataHome = qgetenv("XDG_DATA_HOME");
        qunsetenv("ORVEK_HOME");
    }
    // Restores both variables and the folder saved in SetUp, so later tests see the state they
    // started with.
    void TearDown() override
    {
        if (m_hadHome)
            qputenv("ORVEK_HOME", m_home);
        else
            qunsetenv("ORVEK_HOME");
        qputenv("XDG_DATA_HOME", m_dataHome);
        ProgramFolder::set(m_saved);
    }

    QTemporaryDir m_dir;
    QString m_saved;
    bool m_hadHome = false;
    QByteArray m_home;
    QByteArray m_dataHome;
};

TEST_F(ProgramFolderTest, CommandLineThenEnvironmentThenExecutableFolder)
{
    const QString fromArgument = m_dir.filePath(QStringLiteral("a/b"));
    const QString fromEquals = m_dir.filePath(QStringLiteral("eq"));
    const QString fromEnvironment = m_dir.filePath(QStringLiteral("env"));
    qputenv("ORVEK_HOME", fromEnvironment.toLocal8Bit());

    // The unrelated "--nobase" is skipped. The argument after --home wins over ORVEK_HOME, and the
    // folder is created.
    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog"), QStringLiteral("--nobase"),
                                                QStringLiteral("--home"), fromArgument}),
              fromArgument);
    EXPECT_TRUE(QFileInfo(fromArgument).isDir());
    EXPECT_EQ(ProgramFolder::path(), fromArgument);
    EXPECT_EQ(ProgramFolder::filePath(QStringLiteral("orvekm.ini")), fromArgument + QStringLiteral("/orvekm.ini"));

    // In the "--home=" form the trailing slash is dropped from the result.
    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog"), QStringLiteral("--home=") + fromEquals + "/"}),
              fromEquals);
    EXPECT_TRUE(QFileInfo(fromEquals).isDir());

    // With no --home argument the environment variable decides.
    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog")}), fromEnvironment);
    EXPECT_TRUE(QFileInfo(fromEnvironment).isDir());

    qunsetenv("ORVEK_HOME");
    // The test program's folder holds no orvekm.ini: the user's data folder.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    // The test program's own folder is used, and it has no orvekm.ini, so the folder falls to
    // orvek-psi under the data folder. originText gives that origin in Russian.
    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog")}), m_dir.filePath(QStringLiteral("data/orvek-psi")));
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("data/orvek-psi"))).isDir());
    EXPECT_EQ(ProgramFolder::originText(), QStringLiteral("папка данных пользователя"));
}

// An executable's folder that holds an orvekm.ini is a portable installation
// and stays the program folder; --home and ORVEK_HOME still come first.
TEST_F(ProgramFolderTest, PortableFolderBesideTheExecutableElseUserData)
{
    const QString portable = m_dir.filePath(QStringLiteral("portable"));
    const QString installed = m_dir.filePath(QStringLiteral("usr-bin"));
    QDir().mkpath(portable);
    QDir().mkpath(installed);
    QFile ini(portable + QStringLiteral("/orvekm.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("xdg")).toLocal8Bit());
    const QString userData = m_dir.filePath(QStringLiteral("xdg/orvek-psi"));
    using Origin = ProgramFolder::Origin;
    struct Case {
        QStringList arguments;
        QString executableFolder;
        QString folder;
        Origin origin;
    };
    const QString other = m_dir.filePath(QStringLiteral("other"));
    // choose takes the executable's folder as an argument and reports the origin through the
    // pointer, so both branches can be tried on folders made here.
    const Case cases[] = {
        {{QStringLiteral("prog")}, portable, portable, Origin::Portable},
        {{QStringLiteral("prog")}, installed, userData, Origin::UserData},
        {{QStringLiteral("prog"), QStringLiteral("--home"), other}, portable, other, Origin::CommandLine},
    };
    for (const Case& c : cases) {
        // origin starts at a value that no row expects, which proves choose writes it.
        Origin origin = Origin::Environment;
        EXPECT_EQ(ProgramFolder::choose(c.arguments, c.executableFolder, &origin), c.folder) << c.executableFolder.toStdString();
        EXPECT_EQ(origin, c.origin) << c.executableFolder.toStdString();
    }
    qputenv("ORVEK_HOME", other.toLocal8Bit());
    // With ORVEK_HOME set, the environment wins over a portable folder.
    Origin origin = Origin::UserData;
    EXPECT_EQ(ProgramFolder::choose({QStringLiteral("prog")}, portable, &origin), other);
    EXPECT_EQ(origin, Origin::Environment);
}

TEST_F(ProgramFolderTest, AFolderThatCannotBeWrittenIsNamed)
{
    ProgramFolder::set(m_dir.path());
    EXPECT_TRUE(ProgramFolder::writeProblem().isEmpty());
    // orvekm.ini is a file inside locked, so no folder can ever be created beneath it.
    testsupport::writeFileBytes(m_dir.filePath(QStringLiteral("locked/orvekm.ini")), "");
    const QString locked = m_dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    // The owner keeps read and search but loses write.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    ProgramFolder::set(locked);
    const QString problem = ProgramFolder::writeProblem();
    // Write permission is restored at once, so the temporary folder can be removed at the end.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ProgramFolder::set(m_dir.filePath(QStringLiteral("locked/orvekm.ini/home")));
    EXPECT_TRUE(ProgramFolder::writeProblem().startsWith(QStringLiteral("Не удалось создать папку программы")));
    // Root writes into a read-only folder as well.
    if (::geteuid() != 0) {
        EXPECT_TRUE(problem.contains(QStringLiteral("Нет права записи в папку программы"))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(locked)) << problem.toStdString();
    }
}

TEST_F(ProgramFolderTest, RelativeFoldersBecomeAbsolute)
{
    // A relative folder is resolved against the current folder, and its trailing slash is dropped.
    ProgramFolder::set(QStringLiteral("relative/folder/"));
    EXPECT_TRUE(QDir::isAbsolutePath(ProgramFolder::path()));
    EXPECT_TRUE(ProgramFolder::path().endsWith(QStringLiteral("/relative/folder")));
}

} // namespace
