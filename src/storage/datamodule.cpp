#include "storage/datamodule.h"

#include "base/operatormessage.h"
#include "base/programfolder.h"
#include "base/settings.h"
#include "base/connectionstring.h"
#include "storage/sql/databaseerror.h"
#include "storage/postgres/pgdialect.h"
#include "storage/sql/sqltransaction.h"
#include "storage/sql/sqldialect.h"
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
    return QStringLiteral("orvek-dm-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

TDM::TDM(QObject* parent)
    : QObject(parent)
    , m_connectionName(nextConnectionName())
    , m_dialect(std::make_unique<SqliteDialect>())
{
    setObjectName(QStringLiteral("DM"));
    DB = QSqlDatabase::addDatabase(Backends::driver(m_dialect->backend()), m_connectionName);

    qStock = makeQuery(QStringLiteral("qStock"));
    qStock->setDateTimeFields({QStringLiteral("dt")});
    qTestDev = makeQuery(QStringLiteral("qTestDev"), {QStringLiteral("stock")});
    qPSI_TEST = makeQuery(QStringLiteral("qPSI_TEST"), {QStringLiteral("stock")});
    qPSI_TEST->setDateTimeFields({QStringLiteral("dtstart"), QStringLiteral("dtend")});
    qModels = makeQuery(QStringLiteral("qModels"));
    Q = makeQuery(QStringLiteral("Q"));

    qAddStock = makeProc(QStringLiteral("qAddStock"), QStringLiteral("PSI_AddNewStock"),
                         {QStringLiteral("model"), QStringLiteral("rows"), QStringLiteral("cols"),
                          QStringLiteral("newid")});
    qPSI_NewTestID = makeProc(QStringLiteral("qPSI_NewTestID"), QStringLiteral("PSI_NewStockID"), {});
    PSI_AddDevice = makeProc(QStringLiteral("PSI_AddDevice"), QStringLiteral("ADD_DEVICE_TO_TEST"),
                             {QStringLiteral("STOCK"), QStringLiteral("ID_DEV"), QStringLiteral("Row"),
                              QStringLiteral("Col")});
    spPSI_ADDTEST = makeProc(QStringLiteral("spPSI_ADDTEST"), QStringLiteral("PSI_NEWTEST"),
                             {QStringLiteral("test_type"), QStringLiteral("stock")});
    qPSI_CloseTest = makeProc(QStringLiteral("qPSI_CloseTest"), QStringLiteral("PSI_CloseTest"),
                              {QStringLiteral("id"), QStringLiteral("stock")});
    PSI_DelTest = makeProc(QStringLiteral("PSI_DelTest"), QStringLiteral("PSI_DelStock"), {QStringLiteral("stock")});
    qZNomera = makeProc(QStringLiteral("qZNomera"), QStringLiteral("AddZNomer"),
                        {QStringLiteral("id"), QStringLiteral("zn")});

    qDeviceRep = makeQuery(QStringLiteral("qDeviceRep"), {QStringLiteral("stock")});
    qDeviceDetail = makeQuery(QStringLiteral("qDeviceDetail"), {QStringLiteral("stock")});
    qPSI_TraficTest = makeQuery(QStringLiteral("qPSI_TraficTest"), {QStringLiteral("stock")});
    qID_IMEI = makeQuery(QStringLiteral("qID_IMEI"), {QStringLiteral("stock")});
    qTestsByZN = makeQuery(QStringLiteral("qTestsByZN"), {QStringLiteral("zn")});
    qDetailsByZN = makeQuery(QStringLiteral("qDetailsByZN"), {QStringLiteral("ZN")});
    qEventsByZN = makeQuery(QStringLiteral("qEventsByZN"), {QStringLiteral("zn")});
    qTestsByID = makeQuery(QStringLiteral("qTestsByID"), {QStringLiteral("id")});
    qDetailsByID = makeQuery(QStringLiteral("qDetailsByID"), {QStringLiteral("id")});
    qEventsByID = makeQuery(QStringLiteral("qEventsByID"), {QStringLiteral("id")});
    qModelsStat = makeQuery(QStringLiteral("qModelsStat"));
    qModelsStat->setDisplayLabel(QStringLiteral("model"), QStringLiteral("Модель"));
    qModelsStat->setDisplayLabel(QStringLiteral("All_D"), QStringLiteral("Всего"));
    qModelsStat->setDisplayLabel(QStringLiteral("Good"), QStringLiteral("Прошли тесты"));
    qModelsStat->setDisplayLabel(QStringLiteral("Bad"), QStringLiteral("Не прошли тесты"));


    connect(qStock, &DataSet::afterScroll, this, &TDM::qStockAfterScroll);
    // An empty stock list has no current stock: the detail lists must not keep
    // showing the devices and phases of a stock that is gone.
    connect(qStock, &DataSet::opened, this, [this] {
        if (qStock->isEmpty()) {
            qTestDev->close();
            qPSI_TEST->close();
        }
    });

}

TDM::~TDM()
{
    close();
    m_dialect.reset();
    DB = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

DataSet* TDM::makeQuery(const QString& name, const QStringList& params)
{
    auto* dataSet = new DataSet(this, name, DataSet::Kind::Query);
    for (const QString& p : params)
        dataSet->declareParam(p);
    m_dataSets << dataSet;
    return dataSet;
}

DataSet* TDM::makeProc(const QString& name, const QString& procedure, const QStringList& params)
{
    auto* dataSet = new DataSet(this, name, DataSet::Kind::Procedure, procedure);
    for (const QString& p : params)
        dataSet->declareParam(p);
    dataSet->declareParam(QStringLiteral("RETURN_VALUE"));
    m_dataSets << dataSet;
    return dataSet;
}

void TDM::setProvider(const QString& connectionString)
{
    m_provider = connectionString;
}

QString TDM::providerName() const
{
    const ConnectionString cs(m_provider);
    return cs.isEmbedded() ? QStringLiteral("SQLite") : cs.value(QStringLiteral("Provider"));
}

void TDM::setProviderName(const QString& provider)
{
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
        const QString file = database.trimmed().isEmpty() ? DefaultFile : database.trimmed();
        const QString folder = QDir::fromNativeSeparators(server.trimmed());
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
    if (QDir::isAbsolutePath(source))
        return QDir::cleanPath(source);
    return QDir::cleanPath(ProgramFolder::filePath(source));
}

bool TDM::open()
{
    close();
    m_lastError.clear();
    const ConnectionString cs(m_provider);
    if (cs.isEmbedded()) {
        useDialect(std::make_unique<SqliteDialect>());
        DB.setDatabaseName(embeddedFilePath());
    } else if (PostgresDialect::names(cs.value(QStringLiteral("Provider")))) {
        useDialect(std::make_unique<PostgresDialect>(m_schemaUpgrade));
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
    if (!m_dialect->prepareConnection(DB, &error)) {
        m_lastError = error.isEmpty() ? QStringLiteral("Не удалось подготовить базу данных") : error;
        DB.close();
        return false;
    }
    return true;
}

std::unique_ptr<SqlDialect> TDM::newDialect() const
{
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
    closeDataSets();
    if (m_dialect)
        m_dialect->releaseQueries();
    if (DB.isOpen())
        DB.close();
}

void TDM::closeDataSets()
{
    for (DataSet* dataSet : std::as_const(m_dataSets))
        dataSet->close();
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
    setWinAuth(settings.WinAuth == 1);
    setUserName(settings.User);
    setPassword(settings.Password);
    setTls(settings.SslMode, settings.SslRootCert);
}

bool TDM::write(DataSet* proc, QString* error)
{
    SqlTransaction tx(DB);
    if (!tx.begin(error)) {
        emit dbError(QStringLiteral("Ошибка БД: ") + *error);
        return false;
    }
    try {
        proc->execProc();
        if (!tx.commit(error))
            throw DatabaseError(*error);
    } catch (const DatabaseError& e) {
        *error = e.text();
        tx.rollback();
        emit dbError(QStringLiteral("Ошибка БД: ") + *error);
        return false;
    }
    emit dbOk();
    return true;
}

int TDM::AddStock(int model, int rows, int cols)
{
    if (!connected())
        return 0;
    qAddStock->setParam(QStringLiteral("model"), model);
    qAddStock->setParam(QStringLiteral("rows"), rows);
    qAddStock->setParam(QStringLiteral("cols"), cols);
    qAddStock->setParam(QStringLiteral("newid"), 0);
    QString error;
    if (!write(qAddStock, &error)) {
        OperatorMessage::tell(QStringLiteral("Тест не сохранен ") + error);
        return 0;
    }
    return static_cast<int>(qAddStock->param(QStringLiteral("newid")).toLongLong());
}

QString TDM::AddDevice(int stock, const QString& id, int row, int col)
{
    if (!connected() || id.isEmpty())
        return {};
    PSI_AddDevice->setParam(QStringLiteral("STOCK"), stock);
    PSI_AddDevice->setParam(QStringLiteral("ID_DEV"), id);
    PSI_AddDevice->setParam(QStringLiteral("Row"), row);
    PSI_AddDevice->setParam(QStringLiteral("Col"), col);
    QString error;
    return write(PSI_AddDevice, &error) ? QString() : error;
}

void TDM::AddPSITest(int test_type, int stock)
{
    if (!connected())
        return;
    spPSI_ADDTEST->setParam(QStringLiteral("test_type"), test_type);
    spPSI_ADDTEST->setParam(QStringLiteral("stock"), stock);
    QString error;
    write(spPSI_ADDTEST, &error);
}

void TDM::FinishPSITest(int Stock, int Num)
{
    if (!connected())
        return;
    qPSI_CloseTest->setParam(QStringLiteral("id"), Num);
    qPSI_CloseTest->setParam(QStringLiteral("stock"), Stock);
    QString error;
    write(qPSI_CloseTest, &error);
}

void TDM::DeleteTest(int Num)
{
    if (!connected())
        return;
    PSI_DelTest->setParam(QStringLiteral("stock"), Num);
    QString error;
    write(PSI_DelTest, &error);
}

int TDM::addModel(const QString& name)
{
    m_lastError.clear();
    if (!connected()) {
        m_lastError = QStringLiteral("Нет соединения с базой данных");
        return 0;
    }
    if (name.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("Пустое имя модели");
        return 0;
    }
    DataSet proc(this, QStringLiteral("qAddModel"), DataSet::Kind::Procedure, QStringLiteral("AddModel"));
    proc.declareParam(QStringLiteral("name"), name.trimmed());
    proc.declareParam(QStringLiteral("RETURN_VALUE"));
    if (!write(&proc, &m_lastError))
        return 0;
    return proc.param(QStringLiteral("RETURN_VALUE")).toInt();
}

SqlExec::Rows TDM::select(const QString& query, const QVariant& arg)
{
    if (!connected())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    const QString sql = m_overrides.value(query, m_dialect->statement(query));
    if (sql.isEmpty())
        throw DatabaseError(QStringLiteral("%1: нет текста запроса").arg(query));
    SqlParams params;
    const QString name = SqlDialect::parameter(query);
    if (!name.isEmpty()) {
        params.set(name, arg);
        // The embedded database's table functions read their argument as :arg.
        params.set(QStringLiteral("arg"), arg);
    }
    return SqlExec::query(DB, sql, params);
}

void TDM::overrideStatement(const QString& query, const QString& sql)
{
    if (sql.isEmpty())
        m_overrides.remove(query);
    else
        m_overrides.insert(query, sql);
}

QList<QPair<int, QString>> TDM::models()
{
    DataSet query(this, QStringLiteral("qModels"), DataSet::Kind::Query);
    query.open();
    QList<QPair<int, QString>> result;
    for (query.first(); !query.eof(); query.next())
        result.append({query.fieldByName(QStringLiteral("id")).toInt(),
                       query.fieldByName(QStringLiteral("name")).toString()});
    return result;
}

void TDM::qStockAfterScroll()
{
    if (qStock->recNo() < 0)
        return;
    const QVariant stock = qStock->fieldByName(QStringLiteral("id"));
    for (DataSet* detail : {qTestDev, qPSI_TEST}) {
        detail->close();
        detail->setParam(QStringLiteral("stock"), stock);
        try {
            detail->open();
        } catch (const DatabaseError&) {
            // The detail lists stay empty; the stock list itself is still usable.
        }
    }
}
