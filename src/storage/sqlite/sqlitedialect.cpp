/*
 * Serves the SQLite backend: it readies each new connection, turns a function name into a
 * parenthesised SQLite statement, and runs named procedures written as C++ functions over SqlExec.
 * callProcedure finds the function by its lower-cased name, opens a savepoint and runs it on a
 * copy of the parameters. It hands the outputs back only after releasing the savepoint, and any
 * DatabaseError rolls the savepoint back. The temp table psi_session, created in
 * prepareConnection, carries the last added stock from addNewStock to newStockId on the same
 * connection.
 */
#include "storage/sqlite/sqlitedialect.h"

#include "storage/sql/backend.h"
#include "storage/sql/databaseerror.h"
#include "storage/sql/programstamp.h"
#include "storage/sql/sqlexec.h"
#include "storage/sqlite/sqlitefunctions.h"
#include "storage/sqlite/sqliteschema.h"
#include "storage/sql/sqltime.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The caller's parameters and the current time under name; the time stays out
// of the caller's list.
SqlParams withNow(const SqlParams& p, const QString& name)
{
    SqlParams all = p;
    all.set(name, SqlTime::nowText());
    return all;
}

// The procedures. Each runs inside a savepoint opened by callProcedure and
// throws DatabaseError when a statement fails.
void addNewStock(QSqlDatabase& db, SqlParams& p)
{
    QSqlQuery query(db);
    SqlExec::exec(query, QStringLiteral("INSERT INTO PSI_stock(model, dt, rows, cols) VALUES(:model, :dt, :rows, :cols)"),
                  withNow(p, QStringLiteral("dt")));
    // Taken from this query before the session insert runs; the same id becomes both the newid
    // output and the connection's last_stock.
    const qint64 newid = query.lastInsertId().toLongLong();
    // The stock this connection added last; temp tables are private to the connection.
    SqlExec::run(db, QStringLiteral("INSERT OR REPLACE INTO temp.psi_session(k, v) VALUES('last_stock', :id)"),
                 {{QStringLiteral("id"), newid}});
    p.set(QStringLiteral("newid"), newid);
    p.set(QStringLiteral("RETURN_VALUE"), 0);
}

void newStockId(QSqlDatabase& db, SqlParams& p)
{
    const QVariant id = SqlExec::scalar(db, QStringLiteral("SELECT v FROM temp.psi_session WHERE k = 'last_stock'"));
    // 0 when this connection has recorded no stock yet, or when the savepoint that recorded one
    // was rolled back.
    p.set(QStringLiteral("RETURN_VALUE"), id.isNull() ? qint64(0) : id.toLongLong());
}

void addDeviceToTest(QSqlDatabase& db, SqlParams& p)
{
    // A stock that does not exist stops the call with DatabaseError before any position is
    // inserted.
    if (SqlExec::scalar(db, QStringLiteral("SELECT 1 FROM PSI_stock WHERE id = :STOCK"), p).isNull())
        throw DatabaseError(QStringLiteral("Выборка %1 не найдена").arg(p.value(QStringLiteral("STOCK")).toString()));
    SqlExec::run(db, QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES(:STOCK, :ID_DEV, :Row, :Col)"),
                 p);
    p.set(QStringLiteral("RETURN_VALUE"), 0);
}

void newTest(QSqlDatabase& db, SqlParams& p)
{
    SqlExec::run(db, QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart) VALUES(:stock, :test_type, :now)"),
                 withNow(p, QStringLiteral("now")));
    p.set(QStringLiteral("RETURN_VALUE"), 0);
}

void closeTest(QSqlDatabase& db, SqlParams& p)
{
    // Only the latest open run of that type: earlier runs keep their end.
    SqlExec::run(db, QStringLiteral(R"(UPDATE PSI_TESTS SET dtend = :now
                                    WHERE id = (SELECT id FROM PSI_TESTS
                                                WHERE idstock = :stock AND test_type = :id AND dtend IS NULL
                                                ORDER BY dtstart DESC, id DESC LIMIT 1))"),
                 withNow(p, QStringLiteral("now")));
    p.set(QStringLiteral("RETURN_VALUE"), 0);
}

void delStock(QSqlDatabase& db, SqlParams& p)
{
    // Positions and runs are deleted before the stock row; a failure at any step throws, and
    // callProcedure undoes the earlier deletes.
    for (const char* sql : {"DELETE FROM PSI_TEST_DEVICES WHERE ID_STOCK = :stock",
                            "DELETE FROM PSI_TESTS WHERE idstock = :stock",
                            "DELETE FROM PSI_stock WHERE id = :stock"})
        SqlExec::run(db, QString::fromLatin1(sql), p);
    p.set(QStringLiteral("RETURN_VALUE"), 0);
}

void addZNomer(QSqlDatabase& db, SqlParams& p)
{
    // A second number for an existing id replaces the stored one rather than failing on the key.
    SqlExec::run(db, QStringLiteral(R"(INSERT INTO PSI_ZNOMERA(id, zn) VALUES(:id, :zn)
                                    ON CONFLICT(id) DO UPDATE SET zn = excluded.zn)"),
                 p);
    p.set(QStringLiteral("RETURN_VALUE"), 0);
}

void addModel(QSqlDatabase& db, SqlParams& p)
{
    QSqlQuery query(db);
    SqlExec::exec(query, QStringLiteral("INSERT INTO models(name) VALUES(:name)"), p);
    // Unlike the other procedures, RETURN_VALUE here carries the new row's id.
    p.set(QStringLiteral("RETURN_VALUE"), query.lastInsertId().toLongLong());
}

using Procedure = void (*)(QSqlDatabase&, SqlParams&);

const QHash<QString, Procedure>& procedures()
{
    // Keys are lower case because callProcedure looks names up lower-cased, so PSI_AddNewStock
    // finds psi_addnewstock.
    static const QHash<QString, Procedure> table = {
        {QStringLiteral("psi_addnewstock"), addNewStock},
        {QStringLiteral("psi_newstockid"), newStockId},
        {QStringLiteral("add_device_to_test"), addDeviceToTest},
        {QStringLiteral("psi_newtest"), newTest},
        {QStringLiteral("psi_closetest"), closeTest},
        {QStringLiteral("psi_delstock"), delStock},
        {QStringLiteral("addznomer"), addZNomer},
        {QStringLiteral("addmodel"), addModel},
    };
    return table;
}

using SqlExec::run;

} // namespace

QString SqliteDialect::name() const
{
    return QStringLiteral("SQLite");
}

Backend SqliteDialect::backend() const
{
    return Backend::Sqlite;
}

bool SqliteDialect::prepareConnection(QSqlDatabase& db, QString* error)
{
    // Stops at the first failure, whose text is in *error; the busy timeout comes first so that
    // the schema work waits on a locked file instead of failing at once.
    return run(db, QStringLiteral("PRAGMA busy_timeout = 5000"), error)
        && Schema::ensure(db, error) && ProgramStamp::record(db, error)
        && run(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS psi_session(k TEXT PRIMARY KEY, v)"), error);
}

QString SqliteDialect::functionCall(const QString& function, const QString& /*param*/) const
{
    // The embedded database's functions are statements that read :arg; the
    // data module binds the query's parameter under that name too.
    const QString select = SqliteFunctions::select(function);
    // An unknown name gives an empty string; a known one becomes "(<statement>)", usable as a
    // subquery.
    return select.isEmpty() ? QString() : QLatin1Char('(') + select + QLatin1Char(')');
}

bool SqliteDialect::callProcedure(QSqlDatabase& db, const QString& procedure, SqlParams& params,
                                  QString* error)
{
    const auto found = procedures().constFind(procedure.toLower());
    if (found == procedures().cend()) {
        if (error)
            *error = QStringLiteral("Неизвестная процедура: %1").arg(procedure);
        return false;
    }
    // A savepoint makes the procedure atomic on its own and nests inside a
    // transaction that the caller has begun.
    if (!run(db, QStringLiteral("SAVEPOINT psi_proc"), error))
        return false;
    // The outputs reach the caller only with the savepoint released.
    SqlParams call = params;
    try {
        (*found)(db, call);
        // RELEASE is inside the try: if it throws DatabaseError, the savepoint is rolled back like
        // a failed procedure.
        SqlExec::run(db, QStringLiteral("RELEASE psi_proc"));
        params = std::move(call);
        return true;
    } catch (const DatabaseError& e) {
        if (error)
            *error = e.text();
    }
    // ROLLBACK TO undoes the procedure's work but keeps the savepoint; RELEASE then removes it,
    // leaving any outer transaction open without these changes.
    run(db, QStringLiteral("ROLLBACK TO psi_proc"), nullptr);
    run(db, QStringLiteral("RELEASE psi_proc"), nullptr);
    return false;
}
