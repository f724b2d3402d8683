#include "backendfixture.h"

#include "storage/sql/backend.h"
#include "storage/sql/databaseerror.h"
#include "storage/sql/sqlexec.h"

#include <QSqlError>
#include <QSqlQuery>

// The statement runner over a real SQLite file and the test cluster: values
// reach the server bound, never as text of the statement, and a failure
// carries the server's own words.
namespace {

const QString Connection = QStringLiteral("sqlexec-test");

class SqlExecTest : public BackendFixture
{
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        db = connect(Connection);
        SqlExec::run(db, QStringLiteral("CREATE TABLE t(id integer, name varchar(40))"));
    }
};

TEST_P(SqlExecTest, BindsEveryValueAndReadsItBack)
{
    // Text that would end a literal joined into the statement is stored as it is.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    SqlExec::run(db, QStringLiteral("INSERT INTO t(id, name) VALUES(:id, :name)"),
                 {{QStringLiteral("id"), 7}, {QStringLiteral("name"), hostile}});
    SqlExec::run(db, QStringLiteral("INSERT INTO t(id, name) VALUES(:id, :name)"),
                 {{QStringLiteral("ID"), 8}, {QStringLiteral(":name"), QStringLiteral("второй")}});

    EXPECT_EQ(SqlExec::scalar(db, QStringLiteral("SELECT name FROM t WHERE id = :id"), {{QStringLiteral("id"), 7}})
                  .toString(),
              hostile);
    EXPECT_TRUE(SqlExec::scalar(db, QStringLiteral("SELECT name FROM t WHERE id = :id"), {{QStringLiteral("id"), 9}})
                    .isNull());

    const SqlExec::Rows rows =
        SqlExec::query(db, QStringLiteral("SELECT id, name FROM t WHERE id >= :low ORDER BY id"),
                       {{QStringLiteral("low"), 0}});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.column(u"NAME"), 1);
    EXPECT_EQ(rows.column(u"missing"), -1);
    EXPECT_EQ(rows.rows[0][0].toInt(), 7);
    EXPECT_EQ(rows.rows[1][1].toString(), QStringLiteral("второй"));
}

TEST_P(SqlExecTest, FailureCarriesTheServersText)
{
    const QString missing = QStringLiteral("SELECT x FROM absent WHERE id = :id");
    const QString expected = GetParam() == Backend::Postgres ? QStringLiteral("relation \"absent\" does not exist")
                                                             : QStringLiteral("no such table: absent");
    try {
        SqlExec::query(db, missing, {{QStringLiteral("id"), 1}});
        ADD_FAILURE() << "no DatabaseError";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text().contains(expected)) << e.text().toStdString();
    }

    // The set-up form says the same without a throw.
    QString error;
    EXPECT_FALSE(SqlExec::run(db, missing, {{QStringLiteral("id"), 1}}, &error));
    EXPECT_TRUE(error.contains(expected)) << error.toStdString();
    EXPECT_TRUE(SqlExec::run(db, QStringLiteral("DELETE FROM t"), &error));

    // A query handed on keeps the reason.
    QSqlQuery query(db);
    EXPECT_FALSE(SqlExec::tryExec(query, missing, {{QStringLiteral("id"), 1}}));
    EXPECT_TRUE(serverText(query.lastError()).contains(expected));
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlExecTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
