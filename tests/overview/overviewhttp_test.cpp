/*
 * HTTP tests of the overview service, sent through the raw client so that requests no browser
 * would make can be tried. They cover the served files and data endpoints, refusal of malformed or
 * hostile requests with the service still answering afterwards, a per-address connection bound,
 * Basic authentication against a stored hash, and TLS with plain connections cut. Each test starts
 * its own service on a free port over the fixture's two racks.
 */
#include "httpclient.h"
#include "overviewfixture.h"

#include "common/testsupport.h"
#include "passwordfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

int racksIn(const QByteArray& json)
{
    // A reply that is not a JSON object with a racks array counts as 0.
    return int(QJsonDocument::fromJson(json).object().value(QStringLiteral("racks")).toArray().size());
}

} // namespace

class OverviewHttpTest : public OverviewTest
{
};

TEST_F(OverviewHttpTest, ServesThePageItsFilesAndTheData)
{
    // Only A-GOOD has rows here, yet the live data lists both racks of the running phases.
    send(QStringLiteral("A-GOOD"), 3);
    startService();
    const HttpReply page = exchange(port(), getRequest(port(), "/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Стойки в работе"));
    // The page must carry a content security policy that allows nothing by default.
    EXPECT_TRUE(page.head.contains("Content-Security-Policy: default-src 'none'"));
    EXPECT_EQ(exchange(port(), getRequest(port(), "/overview.js")).status, 200);
    EXPECT_EQ(exchange(port(), getRequest(port(), "/overview.css")).status, 200);
    const HttpReply live = exchange(port(), getRequest(port(), "/api/live"));
    EXPECT_EQ(live.status, 200);
    EXPECT_EQ(racksIn(live.body), 2);
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    const HttpReply stats = exchange(port(), getRequest(port(), "/api/stats?from=" + today + "&to=" + today));
    EXPECT_EQ(stats.status, 200);
    EXPECT_TRUE(QJsonDocument::fromJson(stats.body).object().contains(QStringLiteral("pareto")));
    // Month 13 is not a valid date, so the range is rejected with 400.
    EXPECT_EQ(exchange(port(), getRequest(port(), "/api/stats?from=2020-13-01")).status, 400);
    // The client stops reading the endless event stream at its first body bytes, which must
    // already begin the live event.
    const HttpReply events = exchange(port(), getRequest(port(), "/events"));
    EXPECT_EQ(events.status, 200);
    EXPECT_TRUE(events.body.contains("event: live\ndata: {"));
}

// Requests a browser would not send are refused, one by one, and the page is
// served after each of them.
TEST_F(OverviewHttpTest, HostileRequestsAreRefusedWhileThePageKeepsServing)
{
    startService({}, 200, true);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port()) + "\r\n";
    const struct
    {
        const char* what;
        QByteArray request;
        int status;   // 0: cut without an answer
    } cases[] = {
        {"very long path", "GET /" + QByteArray(100000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 0},
        {"very long header", "GET / HTTP/1.1\r\n" + host + "X-Long: " + QByteArray(100000, 'b') + "\r\n\r\n", 0},
        {"large body", "GET /api/live HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n" + QByteArray(60000, 'c'), 0},
        {"not HTTP", "GARBAGE\r\n\r\n", 0},
        {"path out of the files", "GET /../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
        {"encoded path out", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
        {"a write", "POST /api/live HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}", 405},
        {"another site's name", "GET /api/live HTTP/1.1\r\nHost: other.example:80\r\n\r\n", 421},
        {"web socket", "GET /events HTTP/1.1\r\n" + host + "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        const HttpReply reply = exchange(port(), c.request);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(reply.closed) << c.what;
        }
        // No reply may carry the contents of the file the traversal cases aim at.
        EXPECT_FALSE(reply.body.contains("root:")) << c.what;
        // After every case, a normal request must still get 200, so no refusal stops the service.
        EXPECT_EQ(exchange(port(), getRequest(port(), "/api/live")).status, 200) << "after " << c.what;
    }
}

TEST_F(OverviewHttpTest, ManyConnectionsFromOneAddressLeaveRoomForOthers)
{
    startService();
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, port());
    }
    auto cut = [&] {
        return std::count_if(flood.begin(), flood.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::UnconnectedState;
        });
    };
    // At least 40 minus the per-address bound must be closed by the service, within waitUntil's
    // default timeout.
    EXPECT_TRUE(testsupport::waitUntil([&] { return cut() >= 40 - ConnectionBounds{}.maxPerAddress; }));
    const HttpReply reply = exchange(port(), getRequest(port(), "/api/live"), 5000, QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(racksIn(reply.body), 2);
}

TEST_F(OverviewHttpTest, APasswordIsAskedForAndCheckedAgainstItsHash)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QString::fromLatin1(PasswordFile::FileName));
    QString error;
    // The file must end up readable by its owner only, and must not contain the password in clear
    // text.
    ASSERT_TRUE(PasswordFile::write(path, QStringLiteral("смена-7"), &error)) << error.toStdString();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(path) & QFile::ReadOwner);
    EXPECT_FALSE(testsupport::readFileBytes(path).contains("смена"));
    AccessRules access;
    access.password = PasswordFile::read(path, &error);
    ASSERT_TRUE(access.password->valid()) << error.toStdString();
    startService(access);

    const HttpReply none = exchange(port(), getRequest(port(), "/api/live"));
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(none.head.contains("WWW-Authenticate: Basic"));
    // Builds a Basic header: base64 of user:password in UTF-8.
    auto basic = [](const QString& password) {
        return "Authorization: Basic " + (QStringLiteral("смена:") + password).toUtf8().toBase64() + "\r\n";
    };
    // A wrong password gets 401 just like no credentials at all.
    EXPECT_EQ(exchange(port(), getRequest(port(), "/api/live", basic(QStringLiteral("смена-8")))).status, 401);
    EXPECT_EQ(exchange(port(), getRequest(port(), "/api/live", basic(QStringLiteral("смена-7")))).status, 200);
}

TEST_F(OverviewHttpTest, OverTlsThePageIsServedAndPlainRequestsAreRefused)
{
    QTemporaryDir folder;
    const QString cert = folder.filePath(QStringLiteral("c.pem")), key = folder.filePath(QStringLiteral("k.pem"));
    QProcess openssl;
    // Makes a self-signed certificate and an unencrypted key with openssl, valid for two days.
    openssl.start(QStringLiteral("openssl"),
                                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=overview"),
                                 QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0) << openssl.readAllStandardError().toStdString();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(QSslCertificate::fromPath(cert));
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    startService({}, 200, false, tls);

    QSslSocket client;
    // The certificate is self-signed, so the client skips verification.
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.isEncrypted(); }, 10000)) << client.errorString().toStdString();
    client.write(getRequest(port(), "/api/live"));
    QByteArray got;
    testsupport::waitUntil([&] {
        got += client.readAll();
        // Reads until the JSON shows a first rack, because the raw client and its completeness
        // check are not used over TLS.
        return got.contains("\"racks\":[{");
    }, 10000);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200")) << got.left(200).toStdString();
    EXPECT_EQ(racksIn(got.mid(got.indexOf("\r\n\r\n") + 4)), 2);

    // A plain request to the TLS port gets no HTTP answer, and the connection is closed.
    const HttpReply plain = exchange(port(), getRequest(port(), "/api/live"));
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.closed);
}
