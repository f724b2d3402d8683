/*
 * Checks SqlParams three ways: finding a parameter by name regardless of case or a leading colon,
 * set() replacing a matching entry in place while new names append in order, and bind() filling
 * every placeholder of a statement prepared on a real database file. In bind(), a placeholder
 * without a parameter gets NULL, and quoted text that looks like a placeholder is left alone.
 */
#include "databasefile.h"

#include "storage/sql/sqlparams.h"

#include <QSqlError>
#include <QSqlQuery>

TEST(SqlParams, NamesMatchWithoutRegardToCaseOrColon)
{
    const SqlParams params{{QStringLiteral("Stock"), 7}, {QStringLiteral("ID_DEV"), QStringLiteral("A1")}};
    // The ":" case strips to an empty name, which matches nothing, so its index is -1 and its
    // value null.
    const struct
    {
        const char* name;
        qsizetype index;
        QVariant value;
    } cases[] = {
        {"Stock", 0, 7},
        {"STOCK", 0, 7},
        {":stock", 0, 7},
        {"id_dev", 1, QStringLiteral("A1")},
        {"row", -1, QVariant()},
        {":", -1, QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(params.indexOf(name), c.index);
        EXPECT_EQ(params.contains(name), c.index >= 0);
        EXPECT_EQ(params.value(name), c.value);
        // A null value here means "not found", because none of the stored values is null.
        EXPECT_EQ(params.value(name).isNull(), c.index < 0);
    }
}

TEST(SqlParams, SetReplacesAMatchAndAddsTheRestInOrder)
{
    SqlParams params;
    params.set(QStringLiteral("b"), 1);
    // The null value is stored like any other, so a later set under this name replaces it rather
    // than adding a second entry.
    params.set(QStringLiteral("RETURN_VALUE"), QVariant());
    params.set(QStringLiteral("B"), 2);
    params.set(QStringLiteral(":a"), 3);
    params.set(QStringLiteral("return_value"), 4);
    // A replaced entry keeps its first spelling: "B" changes b's value to 2, and "return_value"
    // sets 4 under "RETURN_VALUE". ":a" is stored as "a", without its colon.
    EXPECT_EQ(params.names(), (QStringList{QStringLiteral("b"), QStringLiteral("RETURN_VALUE"), QStringLiteral("a")}));
    EXPECT_EQ(params.size(), 3);
    QVariantList values;
    for (const SqlParams::Param& p : params)
        values << p.value;
    EXPECT_EQ(values, (QVariantList{2, 4, 3}));
    EXPECT_EQ(params.at(2).name, QStringLiteral("a"));
}

class SqlParamsBind : public DatabaseFileTest
{
};

TEST_F(SqlParamsBind, EveryPlaceholderTakesItsParameterAndAnAbsentOneNull)
{
    const SqlParams params{{QStringLiteral("A"), 5}, {QStringLiteral("b"), QStringLiteral("x")},
                           {QStringLiteral("unused"), 9}};
    // Both :a uses take parameter A, so :a + 1 gives 6. The quoted ':a' stays literal text.
    // :missing has no parameter and reads back NULL, and "unused" is simply never bound.
    const QString sql = QStringLiteral("SELECT :a, :B, ':a', :a + 1, :missing");
    QSqlQuery query(db);
    ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
    params.bind(query, sql);
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 5);
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("x"));
    EXPECT_EQ(query.value(2).toString(), QStringLiteral(":a"));
    EXPECT_EQ(query.value(3).toInt(), 6);
    EXPECT_TRUE(query.value(4).isNull());
}
