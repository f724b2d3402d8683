#include "base/programfolder.h"
#include "qtprinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Restores the process-wide folder and ORVEK_HOME after each case.
class ProgramFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = ProgramFolder::path();
        m_hadHome = qEnvironmentVariableIsSet("ORVEK_HOME");
        m_home = qgetenv("ORVEK_HOME");
        qunsetenv("ORVEK_HOME");
    }
    void TearDown() override
    {
        if (m_hadHome)
            qputenv("ORVEK_HOME", m_home);
        else
            qunsetenv("ORVEK_HOME");
        ProgramFolder::set(m_saved);
    }

    QTemporaryDir m_dir;
    QString m_saved;
    bool m_hadHome = false;
    QByteArray m_home;
};

TEST_F(ProgramFolderTest, CommandLineThenEnvironmentThenExecutableFolder)
{
    const QString fromArgument = m_dir.filePath(QStringLiteral("a/b"));
    const QString fromEquals = m_dir.filePath(QStringLiteral("eq"));
    const QString fromEnvironment = m_dir.filePath(QStringLiteral("env"));
    qputenv("ORVEK_HOME", fromEnvironment.toLocal8Bit());

    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog"), QStringLiteral("--nobase"),
                                                QStringLiteral("--home"), fromArgument}),
              fromArgument);
    EXPECT_TRUE(QFileInfo(fromArgument).isDir());
    EXPECT_EQ(ProgramFolder::path(), fromArgument);
    EXPECT_EQ(ProgramFolder::filePath(QStringLiteral("orvekm.ini")), fromArgument + QStringLiteral("/orvekm.ini"));

    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog"), QStringLiteral("--home=") + fromEquals + "/"}),
              fromEquals);
    EXPECT_TRUE(QFileInfo(fromEquals).isDir());

    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog")}), fromEnvironment);
    EXPECT_TRUE(QFileInfo(fromEnvironment).isDir());

    qunsetenv("ORVEK_HOME");
    EXPECT_EQ(ProgramFolder::initFromArguments({QStringLiteral("prog")}), QCoreApplication::applicationDirPath());
}

TEST_F(ProgramFolderTest, RelativeFoldersBecomeAbsolute)
{
    ProgramFolder::set(QStringLiteral("relative/folder/"));
    EXPECT_TRUE(QDir::isAbsolutePath(ProgramFolder::path()));
    EXPECT_TRUE(ProgramFolder::path().endsWith(QStringLiteral("/relative/folder")));
}

} // namespace
