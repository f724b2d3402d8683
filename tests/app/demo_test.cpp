/*
 * Checks that Demo::prepareDatabase can be repeated. A second call returns the same stock and
 * lists the same device ids, and adds no second model or stock. This holds even when the data
 * module names a server provider. The counts are read back from orvek.db in the temporary program
 * folder through a connection of the test's own.
 */
#include "app/demo.h"

#include "base/programfolder.h"
#include "common/testsupport.h"
#include "databasecheck.h"
#include "storage/datamodule.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    // The demo leaves the module disconnected, so the file is checked through scalarOfFile and not
    // through dm.
    EXPECT_FALSE(dm.connected());
    EXPECT_EQ(first, Demo::deviceIds());
    EXPECT_EQ(second, first);
    EXPECT_EQ(first.size(), Demo::Rows * Demo::Cols);
    EXPECT_EQ(first.first(), QStringLiteral("352760050001001"));
    const QString file = home.filePath(QStringLiteral("orvek.db"));
    EXPECT_EQ(scalarOfFile(file, QStringLiteral("select count(*) from models where name='Демо-трекер'")), 1);
    EXPECT_EQ(scalarOfFile(file, QStringLiteral("select count(*) from PSI_stock")), 1);
    EXPECT_EQ(scalarOfFile(file, QStringLiteral("select count(*) from PSI_TEST_DEVICES where row between 1 and 4 and col between 1 and 5")), 20);
}
