/*
 * Checks how connection strings are parsed and rewritten without their password, and how named
 * placeholders are found in SQL text.
 */
#include "base/connectionstring.h"
#include "storage/sql/sqlplaceholders.h"
#include "storagefixture.h"

#include <QDir>

TEST(ConnectionString, ParsesPairsAndRendersThemBack)
{
    struct Case
    {
        QString text;
        QString key;
        QString value;
        bool embedded;
    };
    // Keys match regardless of case or surrounding spaces, and a single-quoted value may hold a
    // semicolon. An apostrophe inside an unquoted value is kept, and only the SQLOLEDB provider
    // here counts as not embedded.
    const Case cases[] = {
        {QString(), QStringLiteral("Provider"), QString(), true},
        {QStringLiteral("PROVIDER=SQLite"), QStringLiteral("provider"), QStringLiteral("SQLite"), true},
        {QStringLiteral(" Data Source = 'C:\\a;b\\x.db' ;Provider=sqlite"), QStringLiteral("data source"),
         QStringLiteral("C:\\a;b\\x.db"), true},
        {QStringLiteral("Data Source=/home/o'brien/x.db"), QStringLiteral("Data Source"),
         QStringLiteral("/home/o'brien/x.db"), true},
        {QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa"), QStringLiteral("user id"),
         QStringLiteral("sa"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ConnectionString cs(c.text);
        EXPECT_EQ(cs.value(c.key), c.value);
        EXPECT_EQ(cs.isEmbedded(), c.embedded);
        // Rendering with text() and parsing again must give back the same value, the quoted one
        // with a semicolon included.
        EXPECT_EQ(ConnectionString(cs.text()).value(c.key), c.value);
    }
}

// The text written to the settings file: no password pair, and no piece of a
// quoted one, whatever it holds.
TEST(ConnectionString, TextWithoutPasswordDropsWholePairsOnly)
{
    // Password and PWD pairs go as a whole, quoted semicolons and equals signs included. An item
    // without = is kept, and a single-quoted value comes back double-quoted.
    const struct
    {
        const char* text;
        const char* written;
    } cases[] = {
        {"Provider=PostgreSQL;Password='se;cr=et';Data Source=srv", "Provider=PostgreSQL;Data Source=srv"},
        {"PWD=\"a;b\";Initial Catalog=psi;legacy", "Initial Catalog=psi;legacy"},
        {"Data Source='C:\\a;b\\x.db'", "Data Source=\"C:\\a;b\\x.db\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConnectionString(QString::fromUtf8(c.text)).textWithoutPassword(), QString::fromUtf8(c.written));
    }
}

TEST(SqlPlaceholders, SkipsLiteralsCommentsAndCasts)
{
    // Quoted strings, bracketed names, both comment styles and :: casts are skipped. :stock
    // appears twice but is listed once, in first-seen order, and :Row keeps its case.
    EXPECT_EQ(SqlPlaceholders::names(QStringLiteral(
                  "SELECT ':no', \"a:no\", [b:no] FROM t -- :no\n WHERE x = :stock /* :no */ AND y::int = :Row OR z = :stock")),
              (QStringList{QStringLiteral(":stock"), QStringLiteral(":Row")}));
}
