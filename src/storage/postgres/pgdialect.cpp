#include "storage/postgres/pgdialect.h"

#include "base/connectionstring.h"
#include "storage/postgres/pgschema.h"
#include "storage/sql/databaseerror.h"
#include "storage/sql/programstamp.h"
#include "storage/sql/sqlexec.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

namespace {

// A procedure call: its statement, and the parameter that receives the
// function's value (the others get RETURN_VALUE 0).
struct Call
{
    const char* procedure;
    const char* sql;
    const char* output;
};

constexpr Call Calls[] = {
    {"psi_addnewstock", "SELECT PSI_AddNewStock(:model, :rows, :cols)", "newid"},
    {"psi_newstockid", "SELECT PSI_NewStockID()", "RETURN_VALUE"},
    {"add_device_to_test", "SELECT ADD_DEVICE_TO_TEST(:STOCK, :ID_DEV, :Row, :Col)", "RETURN_VALUE"},
    {"psi_newtest", "SELECT PSI_NEWTEST(:test_type, :stock)", "RETURN_VALUE"},
    {"psi_closetest", "SELECT PSI_CloseTest(:id, :stock)", "RETURN_VALUE"},
    {"psi_delstock", "SELECT PSI_DelStock(:stock)", "RETURN_VALUE"},
    {"addznomer", "SELECT AddZNomer(:id, :zn)", "RETURN_VALUE"},
    {"addmodel", "SELECT AddModel(:name)", "RETURN_VALUE"},
};

// HOST[,PORT]; the port is whatever follows the last comma.
bool splitDataSource(const QString& source, QString* host, int* port, QString* error)
{
    *host = source.trimmed();
    *port = PostgresDialect::DefaultPort;
    const qsizetype comma = host->lastIndexOf(QLatin1Char(','));
    if (comma < 0)
        return true;
    bool ok = false;
    const int value = host->mid(comma + 1).trimmed().toInt(&ok);
    if (!ok || value <= 0 || value > 65535) {
        *error = QStringLiteral("Неверный порт сервера: %1").arg(host->mid(comma + 1).trimmed());
        return false;
    }
    *port = value;
    *host = host->left(comma).trimmed();
    return true;
}

// A value for the client library's connection parameters, quoted.
QString conninfoValue(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool knownSslMode(const QString& mode)
{
    static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                      QStringLiteral("require"), QStringLiteral("verify-ca"),
                                      QStringLiteral("verify-full")};
    return modes.contains(mode);
}

// The server's record of the versions writing to it. A role that may not
// create tables on an older server leaves it unrecorded and works on.
bool recordWriter(QSqlDatabase& db)
{
    ProgramStamp::record(db, nullptr);
    return true;
}

} // namespace

bool PostgresDialect::names(const QString& provider)
{
    return provider.trimmed().compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0;
}

QString PostgresDialect::name() const
{
    return QStringLiteral("PostgreSQL");
}

Backend PostgresDialect::backend() const
{
    return Backend::Postgres;
}

bool PostgresDialect::configure(QSqlDatabase& db, const ConnectionString& cs, const ServerLogin& login,
                                QString* error)
{
    QString host;
    int port = DefaultPort;
    if (!splitDataSource(cs.value(QStringLiteral("Data Source")), &host, &port, error))
        return false;
    const QString database = cs.value(QStringLiteral("Initial Catalog")).trimmed();
    if (database.isEmpty()) {
        *error = QStringLiteral("Не указана база данных (Initial Catalog)");
        return false;
    }
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    // Without a user name the client library logs in as the operating-system
    // user, with the server's own check of who that is (peer, Kerberos).
    db.setUserName(login.winAuth ? QString() : login.user);
    db.setPassword(login.winAuth ? QString() : login.password);
    // A server that does not answer, a link that silently stopped carrying
    // data, a statement that never ends: each is an error within seconds
    // instead of a wait without end. Keep-alives probe an idle link after 5 s,
    // then every 2 s, 3 times; data the other end does not acknowledge for
    // 10 s closes the link; the server ends any statement after a minute.
    QStringList options = {
        QStringLiteral("connect_timeout=%1").arg(ConnectTimeoutSeconds),
        QStringLiteral("keepalives=1"),
        QStringLiteral("keepalives_idle=5"),
        QStringLiteral("keepalives_interval=2"),
        QStringLiteral("keepalives_count=3"),
        QStringLiteral("tcp_user_timeout=10000"),
        QStringLiteral("options='-c statement_timeout=%1'").arg(StatementTimeoutMs),
        QStringLiteral("application_name=orvek"),
    };
    const QString sslMode = login.sslMode.trimmed().toLower();
    if (!sslMode.isEmpty()) {
        if (!knownSslMode(sslMode)) {
            *error = QStringLiteral("Неверный режим защищённого соединения (SslMode): %1").arg(login.sslMode);
            return false;
        }
        options << QStringLiteral("sslmode=") + sslMode;
    }
    if (!login.sslRootCert.isEmpty())
        options << QStringLiteral("sslrootcert=") + conninfoValue(login.sslRootCert);
    // The driver joins the options with spaces into the client library's parameters.
    for (const QString& option : std::as_const(options)) {
        if (option.contains(QLatin1Char(';'))) {
            *error = QStringLiteral("Недопустимый знак ';' в параметре соединения: %1").arg(option);
            return false;
        }
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return true;
}

bool PostgresDialect::prepareConnection(QSqlDatabase& db, QString* error)
{
    // Receive times are the workstation's local time; the phase times the
    // server stamps must be in the same zone.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty()) {
        // A zone the server does not know leaves its own.
        SqlExec::run(db, QStringLiteral("SELECT set_config('TimeZone', :zone, false)"),
                     {{QStringLiteral("zone"), QString::fromLatin1(zone)}}, nullptr);
    }
    if (m_upgradeSchema) {
        // Filling the kept sums of a large database may take longer than any
        // statement of the workstation may.
        SqlExec::run(db, QStringLiteral("SET statement_timeout = 0"), nullptr);
        return PgSchema::upgrade(db, error) && recordWriter(db);
    }
    return PgSchema::check(db, error) && recordWriter(db);
}

QString PostgresDialect::functionCall(const QString& function, const QString& param) const
{
    return function + QLatin1Char('(') + (param.isEmpty() ? QString() : QLatin1Char(':') + param) + QLatin1Char(')');
}

bool PostgresDialect::callProcedure(QSqlDatabase& db, const QString& procedure, SqlParams& params,
                                    QString* error)
{
    // The transaction of a call that failed has ended by the time of the next.
    m_failedCall.reset();
    const Call* call = nullptr;
    for (const Call& c : Calls) {
        if (procedure.compare(QLatin1String(c.procedure), Qt::CaseInsensitive) == 0)
            call = &c;
    }
    if (!call) {
        if (error)
            *error = QStringLiteral("Неизвестная процедура: %1").arg(procedure);
        return false;
    }
    QSqlQuery query(db);
    try {
        SqlExec::exec(query, QString::fromLatin1(call->sql), params);
    } catch (const DatabaseError& e) {
        if (error)
            *error = e.text();
        m_failedCall = std::move(query);
        return false;
    }
    const QVariant value = query.next() ? query.value(0) : QVariant();
    params.set(QStringLiteral("RETURN_VALUE"), 0);
    params.set(QString::fromLatin1(call->output), value.isNull() ? QVariant(0) : value);
    return true;
}

void PostgresDialect::releaseQueries()
{
    m_failedCall.reset();
}
