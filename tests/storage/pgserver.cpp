/*
 * Supplies the PostgreSQL cluster behind the storage tests. PgServer reads connection values from
 * a KEY=VALUE state file named by ORVEK_PG_STATE and keeps one lazily built instance. It opens
 * QPSQL connections and creates or drops per-test databases through a short-lived admin connection
 * to the postgres database. PgTest skips without a cluster and otherwise gives each test a fresh
 * database. OwnPgCluster drives scripts/pg-cluster.sh to start, halt, resume and stop a private
 * cluster, loading its values from its own state file.
 */
#include "pgserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const char* const StateVariable = "ORVEK_PG_STATE";

} // namespace

bool PgServer::available()
{
    // Only whether the variable is set is checked; an unreadable file shows up later, in
    // instance().
    return qEnvironmentVariableIsSet(StateVariable);
}

PgServer& PgServer::instance()
{
    // Built once, on the first call. If the state file cannot be read, the failure is added to
    // that test and the default values stay for the rest of the process.
    static PgServer server = fromState(qEnvironmentVariable(StateVariable));
    return server;
}

PgServer PgServer::fromState(const QString& stateFile)
{
    PgServer s;
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no cluster state in " << file.fileName().toStdString()
                      << " (scripts/pg-cluster.sh start FILE)";
        return s;
    }
    // Each line splits at its first '=' only, so a value may itself contain '='. Lines without a
    // known key are ignored, and a malformed port reads as 0.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const QString key = text.section(QLatin1Char('='), 0, 0);
        const QString value = text.section(QLatin1Char('='), 1);
        if (key == QLatin1String("PGHOST"))
            s.host = value;
        else if (key == QLatin1String("PGPORT"))
            s.port = value.toInt();
        else if (key == QLatin1String("PGUSER"))
            s.user = value;
        else if (key == QLatin1String("PGPASSWORD"))
            s.password = value;
        else if (key == QLatin1String("ORVEK_PG_OSUSER"))
            s.osUser = value;
    }
    return s;
}

bool PgServer::exec(const QString& sql)
{
    // A fresh admin connection per statement. Its QSqlDatabase handle must be released before
    // removeDatabase, or Qt reports the connection as still in use.
    QSqlDatabase admin = connect(QStringLiteral("postgres"), QStringLiteral("pg-test-admin"));
    bool ok = false;
    {
        // The query lives in its own block so it is destroyed before the connection closes.
        QSqlQuery query(admin);
        ok = query.exec(sql);
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }
    admin.close();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pg-test-admin"));
    return ok;
}

QString PgServer::createDatabase()
{
    static QAtomicInt counter;
    // Process id plus a per-process counter, e.g. process 4242's first database is
    // orvek_test_4242_1, so parallel test processes never share a name.
    const QString name = QStringLiteral("orvek_test_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(counter.fetchAndAddRelaxed(1) + 1);
    // The result of exec is not checked here; the name comes back even when CREATE failed, with
    // the failure already recorded by exec.
    exec(QStringLiteral("CREATE DATABASE %1").arg(name));
    return name;
}

void PgServer::dropDatabase(const QString& name)
{
    // FORCE ends sessions still open on the database, so a test that leaks a connection does not
    // block the drop.
    exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

QString PgServer::provider(const QString& database) const
{
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1,%2;Initial Catalog=%3").arg(host).arg(port).arg(database);
}

QSqlDatabase PgServer::connect(const QString& database, const QString& connectionName) const
{
    // The caller must remove connectionName with QSqlDatabase::removeDatabase after use; adding
    // the same name again replaces the old connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(host);
    db.setPort(port);
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(database);
    // The connection is returned even when it failed to open, with the test marked failed.
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
}

void PgTest::SetUp()
{
    if (!PgServer::available())
        GTEST_SKIP() << "no PostgreSQL cluster (ORVEK_PG_STATE)";
    // When the test is skipped, database stays empty, and TearDown drops nothing.
    database = PgServer::instance().createDatabase();
}

void PgTest::TearDown()
{
    if (!database.isEmpty())
        PgServer::instance().dropDatabase(database);
}

// The state file is named by process id and port, so two clusters of one process on different
// ports do not share it.
OwnPgCluster::OwnPgCluster(int tcpPort, const QString& tlsDir)
    : m_state(QDir::temp().filePath(QStringLiteral("orvek-own-pg-%1-%2.env")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(tcpPort)))
{
    QStringList arguments = {QStringLiteral("start"), m_state, QString::number(tcpPort)};
    if (!tlsDir.isEmpty())
        arguments << tlsDir;
    // server is only filled from the state file when the script succeeded; otherwise it keeps its
    // default values.
    m_started = script(arguments);
    if (m_started)
        server = PgServer::fromState(m_state);
}

OwnPgCluster::~OwnPgCluster()
{
    // Runs the stop step even when start failed.
    script({QStringLiteral("stop"), m_state});
}

bool OwnPgCluster::halt()
{
    return script({QStringLiteral("halt"), m_state});
}

bool OwnPgCluster::resume()
{
    return script({QStringLiteral("resume"), m_state});
}

bool OwnPgCluster::script(const QStringList& arguments)
{
    QProcess process;
    // The script's output goes straight to the test's own output.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(ORVEK_SOURCE_DIR "/scripts/pg-cluster.sh"), arguments);
    // Success needs the script to finish within 120 seconds, exit normally and return 0.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    EXPECT_TRUE(ok) << "pg-cluster.sh " << arguments.join(QLatin1Char(' ')).toStdString();
    return ok;
}
