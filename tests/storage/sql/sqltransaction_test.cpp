#include "backendfixture.h"

#include "storage/sql/backend.h"
#include "storage/sql/sqltransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

// The transaction guard over a real SQLite file and the test cluster: what it
// leaves behind, the server's text when it cannot begin, and the write lock
// the embedded database takes at once.
namespace {

const QString First = QStringLiteral("sqltransaction-first");
const QString Second = QStringLiteral("sqltransaction-second");

class SqlTransactionTest : public BackendFixture
{
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        db = connect(First);
        ASSERT_TRUE(run(db, QStringLiteral("CREATE TABLE t(x integer)")));
    }

    static bool run(QSqlDatabase& c, const QString& sql, QString* error = nullptr)
    {
        QSqlQuery query(c);
        if (query.exec(sql))
            return true;
        if (error)
            *error = query.lastError().text();
        return false;
    }

    int rows()
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT count(*) FROM t")) && query.next());
        return query.value(0).toInt();
    }

};

TEST_P(SqlTransactionTest, LeftWithoutCommitRollsBackAndCommittedStays)
{
    QString error;
    {
        SqlTransaction tx(db);
        ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
        ASSERT_TRUE(run(db, QStringLiteral("INSERT INTO t VALUES (1)")));
    }
    EXPECT_EQ(rows(), 0);
    {
        SqlTransaction tx(db);
        ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
        ASSERT_TRUE(run(db, QStringLiteral("INSERT INTO t VALUES (2)")));
        tx.rollback();
        EXPECT_EQ(rows(), 0);
        ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
        ASSERT_TRUE(run(db, QStringLiteral("INSERT INTO t VALUES (3)")));
        EXPECT_TRUE(tx.commit(&error)) << error.toStdString();
    }
    EXPECT_EQ(rows(), 1);
}

// A begin that fails gives the server's text and leaves alone the transaction
// it did not begin.
TEST_P(SqlTransactionTest, BeginFailureGivesTheServersText)
{
    const bool server = GetParam() == Backend::Postgres;
    ASSERT_TRUE(run(db, QStringLiteral("BEGIN")));
    ASSERT_TRUE(run(db, QStringLiteral("INSERT INTO t VALUES (1)")));
    if (server) {
        ASSERT_FALSE(run(db, QStringLiteral("SELECT 1/0")));   // the server refuses all but a rollback now
    }
    QString error;
    {
        SqlTransaction tx(db);
        EXPECT_FALSE(tx.begin(&error));
    }
    const QString expected = server ? QStringLiteral("current transaction is aborted, commands ignored")
                                    : QStringLiteral("cannot start a transaction within a transaction");
    EXPECT_TRUE(error.contains(expected)) << error.toStdString();
    if (!server) {
        ASSERT_TRUE(run(db, QStringLiteral("COMMIT")));
        EXPECT_EQ(rows(), 1);
    } else {
        ASSERT_TRUE(run(db, QStringLiteral("ROLLBACK")));
        EXPECT_EQ(rows(), 0);
    }
}

// The embedded database takes the write lock at begin, so another writer is
// refused as busy (or waits, with a busy timeout) before this one has written;
// a server's begin locks nothing.
TEST_P(SqlTransactionTest, EmbeddedBeginTakesTheWriteLock)
{
    const bool embedded = GetParam() == Backend::Sqlite;
    QSqlDatabase other = connect(Second);
    QString error;
    SqlTransaction tx(db);
    ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
    QString refused;
    EXPECT_EQ(run(other, QStringLiteral("INSERT INTO t VALUES (1)"), &refused), !embedded);
    if (embedded) {
        EXPECT_TRUE(refused.contains(QStringLiteral("database is locked"))) << refused.toStdString();
    }
    ASSERT_TRUE(tx.commit(&error)) << error.toStdString();
    EXPECT_TRUE(run(other, QStringLiteral("INSERT INTO t VALUES (2)"), &refused)) << refused.toStdString();
    EXPECT_EQ(rows(), embedded ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlTransactionTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

} // namespace
