/*
 * Checks how the data module reaches a PostgreSQL cluster over TCP: which TLS modes and root
 * certificates let it connect, and whether the session is then encrypted. It also checks the
 * statement timeout an ordinary connection gets, and how a link watch ends a statement on a
 * stalled link. The suite makes its certificates once with the openssl tool in a temporary folder,
 * then starts one cluster on that folder for all tests. Each test builds its module through
 * module(), which reads both static members, so SetUpTestSuite must have succeeded for any test to
 * run.
 */
#include "pgserver.h"
#include "tcpproxy.h"

#include "common/testsupport.h"
#include "storage/datamodule.h"
#include "storage/postgres/pglinkwatch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

// A server reached over TCP, as at a site: a cluster of the test's own on
// 127.0.0.1 with a certificate that the test signs, and a proxy in front of it
// that can stall.
namespace {

// The proxy forwards ProxyPort to ClusterPort, so a test reaches the same cluster either directly
// or through the proxy.
constexpr int ClusterPort = 19101;
constexpr int ProxyPort = 19102;

// Runs openssl in folder and reports any failure with its merged output; a run counts only if it
// ends within 60 seconds with exit code 0.
bool openssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
    EXPECT_TRUE(ok) << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                    << process.readAll().toStdString();
    return ok;
}

// An authority that signs the server's certificate for the name localhost,
// and another authority that signed nothing of it.
bool makeCertificates(const QString& folder)
{
    testsupport::writeFileBytes(folder + QStringLiteral("/san.ext"), "subjectAltName=DNS:localhost\n");
    // A self-signed authority valid for two days, its key unencrypted (-nodes), written as
    // name.key and name.crt.
    const auto authority = [&](const QString& name) {
        return openssl(folder, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(name),
                                QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                name + QStringLiteral(".crt")});
    };
    // Each step runs only if the previous ones succeeded: two authorities, then a key and request
    // for CN localhost, which site-ca signs with the name extension; other-ca signs nothing, so
    // trusting it must fail.
    return authority(QStringLiteral("site-ca")) && authority(QStringLiteral("other-ca"))
        && openssl(folder, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                            QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                            QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                            QStringLiteral("server.csr")})
        && openssl(folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                            QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("site-ca.crt"),
                            QStringLiteral("-CAkey"), QStringLiteral("site-ca.key"), QStringLiteral("-CAcreateserial"),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                            QStringLiteral("san.ext"), QStringLiteral("-out"), QStringLiteral("server.crt")});
}

class PgOverTcp : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // If making certificates fails, cluster stays empty and every test fails in SetUp rather
        // than running without a server.
        certificates = std::make_unique<QTemporaryDir>();
        if (!makeCertificates(certificates->path()))
            return;
        cluster = std::make_unique<OwnPgCluster>(ClusterPort, certificates->path());
    }

    static void TearDownTestSuite()
    {
        // The cluster goes first, before the folder whose path it was given is removed.
        cluster.reset();
        certificates.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(cluster && cluster->started());
    }

    // A data module on the cluster's database postgres, over TCP.
    static std::unique_ptr<TDM> module(const QString& host, int port, const QString& sslMode, const QString& root)
    {
        auto dm = std::make_unique<TDM>();
        dm->setProvider(QStringLiteral("Provider=PostgreSQL;Data Source=%1,%2;Initial Catalog=postgres").arg(host).arg(port));
        dm->setUserName(cluster->server.user);
        dm->setPassword(cluster->server.password);
        // An empty root passes no file; any other root is looked up in the certificate folder, so
        // a name never written there, like missing.crt, points at nothing.
        dm->setTls(sslMode, root.isEmpty() ? QString() : certificates->filePath(root));
        dm->setSchemaUpgrade(true);
        return dm;
    }

    static inline std::unique_ptr<QTemporaryDir> certificates;
    static inline std::unique_ptr<OwnPgCluster> cluster;
};

} // namespace

TEST_F(PgOverTcp, VerifyFullConnectsOnlyToTheServerItsRootSigned)
{
    struct Case
    {
        const char* host;
        const char* mode;
        const char* root;
        bool connects;
        bool encrypted;
    };
    // Mode names match regardless of case, an unknown mode refuses to connect, and an empty mode
    // falls back to the client library's default.
    const Case cases[] = {
        {"localhost", "verify-full", "site-ca.crt", true, true},
        {"localhost", "VERIFY-FULL", "site-ca.crt", true, true},
        {"localhost", "verify-full", "other-ca.crt", false, false},   // signed by someone else
        {"127.0.0.1", "verify-full", "site-ca.crt", false, false},    // not the name in the certificate
        {"localhost", "verify-full", "missing.crt", false, false},
        {"localhost", "require", "", true, true},
        {"localhost", "disable", "", true, false},
        {"localhost", "", "", true, true},                             // the client library's default prefers TLS
        {"localhost", "verify", "site-ca.crt", false, false},          // no such mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.mode + " " + c.root);
        auto dm = module(QString::fromLatin1(c.host), ClusterPort, QString::fromLatin1(c.mode), QString::fromLatin1(c.root));
        // A mismatch ends the whole test at the first failing case; the scoped trace names that
        // case.
        ASSERT_EQ(dm->open(), c.connects) << dm->lastError().toStdString();
        if (!c.connects) {
            EXPECT_FALSE(dm->lastError().isEmpty());
            continue;
        }
        QSqlQuery query(dm->DB);
        // pg_stat_ssl reports, on the server, whether this very session is encrypted, which tells
        // require and the default apart from disable.
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) && query.next())
            << query.lastError().text().toStdString();
        EXPECT_EQ(query.value(0).toBool(), c.encrypted);
    }
}

TEST_F(PgOverTcp, EveryConnectionHasAStatementTimeout)
{
    auto dm = module(QStringLiteral("localhost"), ClusterPort, QStringLiteral("verify-full"), QStringLiteral("site-ca.crt"));
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    // The first open ran the upgrade; the second is an ordinary open, whose session must carry the
    // one-minute limit.
    dm->setSchemaUpgrade(false);   // the site tool's upgrade runs without the limit
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    QSqlQuery query(dm->DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SHOW statement_timeout")) && query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("1min"));
    // A 200 ms limit set on the session cuts the five-second sleep short, so the statement fails
    // with the server's timeout error.
    ASSERT_TRUE(query.exec(QStringLiteral("SET statement_timeout = 200")));
    EXPECT_FALSE(query.exec(QStringLiteral("SELECT pg_sleep(5)")));
    EXPECT_TRUE(query.lastError().text().contains(QStringLiteral("statement timeout"))) << query.lastError().text().toStdString();
}

// A link that acknowledges everything and carries nothing: neither the
// keep-alives nor the server's timeout end the wait; the watch does.
TEST_F(PgOverTcp, StalledLinkEndsTheStatementAtTheWatchsLimit)
{
    TcpProxy proxy(ProxyPort, ClusterPort);
    ASSERT_TRUE(proxy.listening());
    auto dm = module(QStringLiteral("localhost"), ProxyPort, QStringLiteral("verify-full"), QStringLiteral("site-ca.crt"));
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    // The watch allows 2000 ms per armed statement; a query that returns in time leaves cutOff
    // false.
    PgLinkWatch watch(std::chrono::milliseconds(2000));
    QSqlQuery query(dm->DB);
    watch.arm(dm->DB);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT 1")));
    watch.disarm();
    EXPECT_FALSE(watch.cutOff());

    proxy.stall();
    QElapsedTimer timer;
    timer.start();
    watch.arm(dm->DB);
    EXPECT_FALSE(query.exec(QStringLiteral("SELECT 1")));
    watch.disarm();
    EXPECT_TRUE(watch.cutOff());
    // The lower bound leaves 100 ms below the 2000 ms limit for timer granularity; the upper bound
    // shows the statement ended near the watch's limit.
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_LT(timer.elapsed(), 10000);
}
