/*
 * Tests installDefaultPatterns, which copies the PATTERNS tree, subfolders included, from the
 * executable's folder into the program folder. A second call leaves a file the site has changed as
 * it is. A program folder that is the executable's folder succeeds with nothing to copy. A failed
 * copy returns false with a message and leaves no PATTERNS folder. The next call, once the
 * obstacle is gone, copies the tree.
 */
#include "app/firststart.h"

#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readFileBytes;
using testsupport::writeFileBytes;

TEST(FirstStart, DefaultPatternsAreCopiedOnceIntoANewProgramFolder)
{
    QTemporaryDir exe;
    QTemporaryDir home;
    ASSERT_TRUE(exe.isValid() && home.isValid());
    writeFileBytes(exe.filePath(QStringLiteral("PATTERNS/report_patt.htm")), "<html>grid</html>\r\n");
    // A file in a subfolder shows that the copy goes down the whole tree.
    writeFileBytes(exe.filePath(QStringLiteral("PATTERNS/extra/note.txt")), "n");

    ASSERT_TRUE(installDefaultPatterns(home.path(), exe.path()));
    EXPECT_EQ(readFileBytes(home.filePath(QStringLiteral("PATTERNS/report_patt.htm"))), "<html>grid</html>\r\n");
    EXPECT_EQ(readFileBytes(home.filePath(QStringLiteral("PATTERNS/extra/note.txt"))), "n");

    // A site's own templates are never replaced.
    writeFileBytes(home.filePath(QStringLiteral("PATTERNS/report_patt.htm")), "site");
    ASSERT_TRUE(installDefaultPatterns(home.path(), exe.path()));
    EXPECT_EQ(readFileBytes(home.filePath(QStringLiteral("PATTERNS/report_patt.htm"))), "site");

    // The executable's own folder needs nothing.
    EXPECT_TRUE(installDefaultPatterns(exe.path(), exe.path()));
}

TEST(FirstStart, AFailedCopyIsReportedAndTriedAgainNextTime)
{
    QTemporaryDir exe;
    QTemporaryDir home;
    ASSERT_TRUE(exe.isValid() && home.isValid());
    writeFileBytes(exe.filePath(QStringLiteral("PATTERNS/report_patt.htm")), "x");
    // A file stands where the copy is gathered.
    writeFileBytes(home.filePath(QStringLiteral("PATTERNS.partial")), "in the way");
    QString error;
    EXPECT_FALSE(installDefaultPatterns(home.path(), exe.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    // Nothing is left under PATTERNS after the failure, so the next call does not see a finished
    // copy and tries again.
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral("PATTERNS"))).exists());

    ASSERT_TRUE(QFile::remove(home.filePath(QStringLiteral("PATTERNS.partial"))));
    // The same error string is passed again; success is read from the return value alone.
    EXPECT_TRUE(installDefaultPatterns(home.path(), exe.path(), &error));
    EXPECT_EQ(readFileBytes(home.filePath(QStringLiteral("PATTERNS/report_patt.htm"))), "x");
}
