/*
 * Holds one named QSqlDatabase connection and the SQL dialect that matches its backend, and
 * derives connection settings from a connection string kept as text. The server, database and file
 * accessors each parse m_provider afresh with ConnectionString, and the setters render it back.
 * open picks a dialect from the provider, swaps the driver connection when the backend changes,
 * opens it and lets the dialect prepare it. Writes go through write, which wraps one
 * stored-procedure call in a transaction. Reads go through select, which looks up a statement by
 * query name and prefers an override.
 */
#include "storage/datamodule.h"

#include "base/programfolder.h"
#include "base/settings.h"
#include "base/connectionstring.h"
#include "storage/sql/databaseerror.h"
#include "storage/postgres/pgdialect.h"
#include "storage/sql/sqltransaction.h"
#include "storage/sql/sqldialect.h"
#include "storage/sql/sqlrow.h"
#include "storage/sqlite/sqlitedialect.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

const QString DefaultFile = QStringLiteral("orvek.db");

QString nextConnectionName()
{
    static QAtomicInt counter;
    // fetchAndAddRelaxed returns the old value, so the first instance is orvek-dm-1 and the second
    // orvek-dm-2; distinct names let several TDM objects keep separate connections.
    return QStringLiteral("orvek-dm-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

TDM::TDM(QObject* parent)
    : QObject(parent)
    , m_connectionName(nextConnectionName())
    , m_dialect(std::make_unique<SqliteDialect>())
{
    setObjectName(QStringLiteral("DM"));
    // Registers the embedded database's driver under this instance's name; nothing is opened until
    // open().
    DB = QSqlDatabase::addDatabase(Backends::driver(m_dialect->backend()), m_connectionName);
}

TDM::~TDM()
{
    // Order matters: queries are released before the dialect goes, and DB drops its handle before
    // removeDatabase, which expects no live QSqlDatabase on that name.
    close();
    m_dialect.reset();
    DB = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TDM::setProvider(const QString& connectionString)
{
    m_provider = connectionString;
}

QString TDM::providerName() const
{
    const ConnectionString cs(m_provider);
    // An empty Provider still reports SQLite, because isEmbedded covers it.
    return cs.isEmbedded() ? QStringLiteral("SQLite") : cs.value(QStringLiteral("Provider"));
}

void TDM::setProviderName(const QString& provider)
{
    // A name equal to the current one, in any case, leaves the string untouched. Any other name
    // replaces the whole string with just Provider=..., which drops Data Source and Initial
    // Catalog.
    if (providerName().compare(provider, Qt::CaseInsensitive) == 0)
        return;
    ConnectionString cs{QString()};
    cs.set(QStringLiteral("Provider"), provider);
    m_provider = cs.text();
}

QString TDM::server() const
{
    const ConnectionString cs(m_provider);
    if (!cs.isEmbedded())
        return cs.value(QStringLiteral("Data Source"));
    const QString source = cs.value(QStringLiteral("Data Source"));
    if (source.isEmpty())
        return {};
    const QString folder = QFileInfo(source).path();
    // Example: Data Source=orvek.db has folder ".", reported as empty (the program folder); Data
    // Source=D:/db/x.db gives D:\db on Windows.
    return folder == QLatin1String(".") ? QString() : QDir::toNativeSeparators(folder);
}

QString TDM::database() const
{
    const ConnectionString cs(m_provider);
    if (!cs.isEmbedded())
        return cs.value(QStringLiteral("Initial Catalog"));
    const QString source = cs.value(QStringLiteral("Data Source"));
    return source.isEmpty() ? DefaultFile : QFileInfo(source).fileName();
}

void TDM::setServerAndDatabase(const QString& server, const QString& database)
{
    ConnectionString cs(m_provider);
    if (!cs.isEmbedded()) {
        cs.set(QStringLiteral("Data Source"), server.trimmed());
        cs.set(QStringLiteral("Initial Catalog"), database.trimmed());
    } else {
        // Example: server D:\db with an empty database renders Data Source=D:/db/orvek.db. An
        // empty server leaves only the file name, which embeddedFilePath resolves against the
        // program folder.
        const QString file = database.trimmed().isEmpty() ? DefaultFile : database.trimmed();
        const QString folder = QDir::fromNativeSeparators(server.trimmed());
        // An existing Provider keeps its spelling; only a missing one is written as SQLite.
        if (cs.value(QStringLiteral("Provider")).isEmpty())
            cs.set(QStringLiteral("Provider"), QStringLiteral("SQLite"));
        cs.set(QStringLiteral("Data Source"), folder.isEmpty() ? file : QDir(folder).filePath(file));
    }
    m_provider = cs.text();
}

QString TDM::embeddedFilePath() const
{
    const ConnectionString cs(m_provider);
    if (!cs.isEmbedded())
        return {};
    const QString source = cs.value(QStringLiteral("Data Source"));
    if (source.isEmpty())
        return ProgramFolder::filePath(DefaultFile);
    // Relative names, including ones with "..", are resolved under the program folder and then
    // normalised by cleanPath.
    if (QDir::isAbsolutePath(source))
        return QDir::cleanPath(source);
    return QDir::cleanPath(ProgramFolder::filePath(source));
}

bool TDM::open()
{
    // Closing first releases the old dialect's queries, so a reopen keeps none of the previous
    // connection's queries.
    close();
    m_lastError.clear();
    const ConnectionString cs(m_provider);
    if (cs.isEmbedded()) {
        // useDialect runs before setDatabaseName because it may replace DB with a connection of
        // another driver.
        useDialect(std::make_unique<SqliteDialect>());
        DB.setDatabaseName(embeddedFilePath());
    } else if (PostgresDialect::names(cs.value(QStringLiteral("Provider")))) {
        useDialect(std::make_unique<PostgresDialect>(m_schemaUpgrade));
        // configure receives the credentials and TLS settings; on failure its error text becomes
        // lastError.
        if (!m_dialect->configure(DB, cs, {m_user, m_password, m_winAuth, m_sslMode, m_sslRootCert}, &m_lastError))
            return false;
    } else {
        m_lastError = QStringLiteral("Поставщик не поддерживается: %1").arg(cs.value(QStringLiteral("Provider")));
        return false;
    }
    if (!DB.open()) {
        m_lastError = serverText(DB.lastError());
        return false;
    }
    QString error;
    // Preparation runs on the open connection; on failure DB is closed again, so connected() stays
    // false.
    if (!m_dialect->prepareConnection(DB, &error)) {
        m_lastError = error.isEmpty() ? QStringLiteral("Не удалось подготовить базу данных") : error;
        DB.close();
        return false;
    }
    return true;
}

std::unique_ptr<SqlDialect> TDM::newDialect() const
{
    // Null while closed. The Postgres dialect built here gets no schema-upgrade flag.
    if (!connected())
        return nullptr;
    if (backend() == Backend::Postgres)
        return std::make_unique<PostgresDialect>();
    return std::make_unique<SqliteDialect>();
}

// The connection gets the dialect's driver; a new driver needs a new connection.
void TDM::useDialect(std::unique_ptr<SqlDialect> dialect)
{
    m_dialect.reset();   // its queries belong to the old connection
    // With the same backend the registered connection is kept and only the dialect changes.
    if (Backends::of(DB) != dialect->backend()) {
        DB = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        DB = QSqlDatabase::addDatabase(Backends::driver(dialect->backend()), m_connectionName);
    }
    m_dialect = std::move(dialect);
}

Backend TDM::backend() const
{
    return Backends::of(DB);
}

void TDM::close()
{
    // Released before DB.close, so no query of the dialect outlives its connection.
    if (m_dialect)
        m_dialect->releaseQueries();
    if (DB.isOpen())
        DB.close();
}

bool TDM::connected() const
{
    return DB.isOpen();
}

QString TDM::databaseName() const
{
    // The name of the database, as a server would give it: the file's name; the
    // whole path would not fit the status panel.
    if (!ConnectionString(m_provider).isEmbedded())
        return database();
    return QFileInfo(embeddedFilePath()).fileName();
}

void TDM::applySettings(const TSettings& settings)
{
    setProvider(settings.Provider);
    // Only WinAuth equal to 1 turns winAuth on; any other value turns it off.
    setWinAuth(settings.WinAuth == 1);
    setUserName(settings.User);
    setPassword(settings.Password);
    setTls(settings.SslMode, settings.SslRootCert);
}

void TDM::write(const QString& procedure, SqlParams& params)
{
    QString error;
    SqlTransaction tx(DB);   // rolled back unless committed
    // Short-circuit: a failed begin skips the call and a failed call skips the commit. The failing
    // step's error text is thrown, and tx is not committed.
    if (!tx.begin(&error) || !m_dialect->callProcedure(DB, procedure, params, &error) || !tx.commit(&error))
        throw DatabaseError(error);
}

int TDM::AddStock(int model, int rows, int cols)
{
    if (!connected())
        return 0;
    SqlParams params{{QStringLiteral("model"), model},
                     {QStringLiteral("rows"), rows},
                     {QStringLiteral("cols"), cols},
                     {QStringLiteral("newid"), 0}};
    write(QStringLiteral("PSI_AddNewStock"), params);
    // newid is an output parameter filled by the procedure; it is read as 64-bit and narrowed to
    // int.
    return static_cast<int>(params.value(u"newid").toLongLong());
}

void TDM::AddDevice(int stock, const QString& id, int row, int col)
{
    if (!connected() || id.isEmpty())
        return;
    SqlParams params{{QStringLiteral("STOCK"), stock},
                     {QStringLiteral("ID_DEV"), id},
                     {QStringLiteral("Row"), row},
                     {QStringLiteral("Col"), col}};
    write(QStringLiteral("ADD_DEVICE_TO_TEST"), params);
}

void TDM::AddPSITest(int test_type, int stock)
{
    if (!connected())
        return;
    SqlParams params{{QStringLiteral("test_type"), test_type}, {QStringLiteral("stock"), stock}};
    write(QStringLiteral("PSI_NEWTEST"), params);
}

void TDM::FinishPSITest(int Stock, int Num)
{
    if (!connected())
        return;
    // Num is bound as id and Stock as stock.
    SqlParams params{{QStringLiteral("id"), Num}, {QStringLiteral("stock"), Stock}};
    write(QStringLiteral("PSI_CloseTest"), params);
}

void TDM::DeleteTest(int Num)
{
    if (!connected())
        return;
    // The argument named Num is bound as the stock parameter.
    SqlParams params{{QStringLiteral("stock"), Num}};
    write(QStringLiteral("PSI_DelStock"), params);
}

int TDM::NewStockID()
{
    if (!connected())
        return 0;
    // Stock ids are 64-bit in the database and 32-bit here.
    SqlParams params{{QStringLiteral("RETURN_VALUE"), QVariant()}};
    QString error;
    // Called directly rather than through write, so it runs without a transaction of its own.
    if (!m_dialect->callProcedure(DB, QStringLiteral("PSI_NewStockID"), params, &error))
        throw DatabaseError(error);
    return static_cast<int32_t>(params.value(u"RETURN_VALUE").toLongLong());
}

void TDM::AddZNomer(const QString& id, const QString& zn)
{
    SqlParams params{{QStringLiteral("id"), id}, {QStringLiteral("zn"), zn}};
    QString error;
    // Unlike the bench writes, a closed connection throws here instead of doing nothing. The call
    // also has no transaction of its own.
    if (!connected())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    if (!m_dialect->callProcedure(DB, QStringLiteral("AddZNomer"), params, &error))
        throw DatabaseError(error);
}

int TDM::addModel(const QString& name)
{
    if (!connected())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    if (name.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("Пустое имя модели"));
    // The trimmed name is both checked and stored. RETURN_VALUE starts null and receives the new
    // id.
    SqlParams params{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("RETURN_VALUE"), QVariant()}};
    write(QStringLiteral("AddModel"), params);
    return params.value(u"RETURN_VALUE").toInt();
}

SqlExec::Rows TDM::select(const QString& query, const QVariant& arg)
{
    if (!connected())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    // An override wins over the dialect's statement; if both give empty text, the next line
    // throws.
    const QString sql = m_overrides.value(query, m_dialect->statement(query));
    if (sql.isEmpty())
        throw DatabaseError(QStringLiteral("%1: нет текста запроса").arg(query));
    SqlParams params;
    const QString name = SqlDialect::parameter(query);
    // A query that reads no parameter binds nothing, and arg is ignored.
    if (!name.isEmpty()) {
        params.set(name, arg);
        // The embedded database's table functions read their argument as :arg.
        params.set(QStringLiteral("arg"), arg);
    }
    return SqlExec::query(DB, sql, params);
}

QList<StockListRow> TDM::stockList()
{
    return readRows<StockListRow>(select(QStringLiteral("qStock")), [](const SqlRow& r) {
        // Columns are read by name; id is kept as 64-bit.
        return StockListRow{r.value(u"id").toLongLong(), r.integer(u"model"), r.dateTime(u"dt"),
                            r.integer(u"rows"),          r.integer(u"cols"),  r.text(u"model_name")};
    });
}

QList<StockDeviceRow> TDM::stockDevices(int stock)
{
    return readRows<StockDeviceRow>(select(QStringLiteral("qTestDev"), stock), [](const SqlRow& r) {
        return StockDeviceRow{r.text(u"id_dev"), r.integer(u"row"), r.integer(u"col")};
    });
}

QList<StockPhaseRow> TDM::stockPhases(int stock)
{
    return readRows<StockPhaseRow>(select(QStringLiteral("qPSI_TEST"), stock), [](const SqlRow& r) {
        return StockPhaseRow{r.value(u"id").toLongLong(),      r.dateTime(u"dtstart"), r.dateTime(u"dtend"),
                             r.integer(u"test_type"),          r.value(u"idstock").toLongLong(),
                             r.text(u"type_name")};
    });
}

void TDM::overrideStatement(const QString& query, const QString& sql)
{
    // An empty text removes the override, so select falls back to the dialect's statement.
    if (sql.isEmpty())
        m_overrides.remove(query);
    else
        m_overrides.insert(query, sql);
}

QList<QPair<int, QString>> TDM::models()
{
    const SqlExec::Rows rows = select(QStringLiteral("qModels"));
    QList<QPair<int, QString>> result;
    for (const QVariantList& row : rows.rows)
        result.append({row.value(0).toInt(), row.value(1).toString()});
    return result;
}
