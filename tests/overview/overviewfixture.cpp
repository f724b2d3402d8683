/*
 * Builds a fresh database for each test: models Альфа and Бета, stocks of 2 x 3 and 2 x 2
 * positions, nine devices, and phase 1 running on both stocks. send makes rows for one device, and
 * writeRows stores them through the traffic recorder over the server's store. countInRun counts
 * them back with plain SQL so tests can compare. startService wires the listener, database, live
 * feed and server; TearDown destroys them in dependency order before the database goes.
 */
#include "overviewfixture.h"

#include "periodstats.h"
#include "storage/traffic/trafficsinkfactory.h"
#include "storage/traffic/trafficrecorder.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

void OverviewTest::SetUp()
{
    PgTest::SetUp();
    if (IsSkipped())
        return;
    const PgServer& pg = PgServer::instance();
    dm = std::make_unique<TDM>();
    dm->setProvider(pg.provider(database));
    dm->setUserName(pg.user);
    dm->setPassword(pg.password);
    dm->setSchemaUpgrade(true);
    // Schema upgrade is on, so the workstation's tables are created on the empty database.
    ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    const int alpha = dm->addModel(QStringLiteral("Альфа"));
    const int beta = dm->addModel(QStringLiteral("Бета"));
    stockA = dm->AddStock(alpha, 2, 3);
    stockB = dm->AddStock(beta, 2, 2);
    ASSERT_GT(stockA, 0);
    ASSERT_GT(stockB, 0);
    const QStringList a = {QStringLiteral("A-GOOD"), QStringLiteral("A-FLOOD"), QStringLiteral("A-SILENT"),
                           QStringLiteral("A-GAPS"), QStringLiteral("A-NOFIX")};
    // i/3+1 and i%3+1 fill positions row by row: (1,1), (1,2), (1,3), (2,1), (2,2), leaving (2,3)
    // free.
    for (int i = 0; i < a.size(); ++i)
        EXPECT_NO_THROW(dm->AddDevice(stockA, a[i], i / 3 + 1, i % 3 + 1));
    // Stock B's four devices fill its whole 2 x 2 grid.
    for (int i = 0; i < 4; ++i)
        EXPECT_NO_THROW(dm->AddDevice(stockB, QStringLiteral("B-%1").arg(i + 1), i / 2 + 1, i % 2 + 1));
    dm->AddPSITest(1, stockA);
    dm->AddPSITest(1, stockB);

    settings.Provider = pg.provider(database);
    settings.User = pg.user;
    settings.Password = pg.password;
    // The service's silence limit, the same 120 seconds the data tests pass directly.
    settings.SilentSeconds = 120;
}

void OverviewTest::TearDown()
{
    // The server goes first, then the feed it reads from, then the database the feed polls, then
    // the data module; only after that does the base class tear down.
    server.reset();
    feed.reset();
    overviewDatabase.reset();
    dm.reset();
    PgTest::TearDown();
}

void OverviewTest::writeRows(QList<TrafficRow>&& rows)
{
    // Each call uses a new recorder over the server's traffic store; refused rows go to a file in
    // the fixture's temporary folder.
    TrafficRecorder recorder(TrafficStores::open(dm->DB),
                             m_refused.filePath(TrafficRecorder::refusedFileName()));
    for (TrafficRow& row : rows)
        recorder.add(std::move(row));
    // flush writes whatever is still buffered, so the rows are stored when send returns and the
    // assert can check that none failed.
    recorder.flush();
    ASSERT_EQ(recorder.failedRows(), 0);
}

void OverviewTest::sendSampleRows()
{
    send(QStringLiteral("A-GOOD"), 10);
    // A-FLOOD sends 150 messages with event 3. A-GAPS counts 0, 10, 20 and so on, so most counter
    // values are missing. A-NOFIX sends without a valid fix. A-SILENT is never sent.
    send(QStringLiteral("A-FLOOD"), 150, 1, 1, true, 3);
    send(QStringLiteral("A-GAPS"), 10, 0, 10);
    send(QStringLiteral("A-NOFIX"), 10, 1, 1, false);
    for (int i = 1; i <= 4; ++i)
        send(QStringLiteral("B-%1").arg(i), 5 * i);
}

void OverviewTest::send(const QString& id, int messages, int firstCounter, int step, bool valid, int event)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<TrafficRow> rows;
    for (int i = 0; i < messages; ++i) {
        TrafficRow r;
        r.id_dev = id;
        // Each row is received one millisecond after the previous one, so the times are distinct
        // and in order.
        r.receivedMs = now + i;
        r.cnt = firstCounter + i * step;
        r.valid = valid;
        r.sats = 8;
        r.gsm = 20;
        r.power = 12.0;
        r.event = event;
        r.sign_type = QStringLiteral("57");
        rows.append(r);
    }
    writeRows(std::move(rows));
}

void OverviewTest::finishPhases()
{
    dm->FinishPSITest(stockA, 1);
    dm->FinishPSITest(stockB, 1);
}

qint64 OverviewTest::countInRun(const QString& id)
{
    QSqlQuery query(dm->DB);
    // Counts only traffic since the start of the stock's open phase (dtend IS NULL); a device
    // whose stock has no open phase counts 0.
    query.prepare(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC p JOIN PSI_TEST_DEVICES d ON d.ID_DEV = p.id_dev "
                                 "JOIN PSI_TESTS t ON t.idstock = d.ID_STOCK AND t.dtend IS NULL "
                                 "WHERE p.id_dev = :id AND p.dt >= t.dtstart"));
    query.bindValue(QStringLiteral(":id"), id);
    EXPECT_TRUE(query.exec() && query.next()) << query.lastError().text().toStdString();
    return query.value(0).toLongLong();
}

void OverviewTest::startService(AccessRules access, int pollMs, bool checkHost, std::optional<QSslConfiguration> tls)
{
    m_listener = new GuardedTcpServer(ConnectionBounds{}, std::move(tls));
    // Port 0 lets the system choose a free port; port() reads it back.
    ASSERT_TRUE(m_listener->listen(QHostAddress::LocalHost, 0));
    if (checkHost)
        access.hosts = {QStringLiteral("127.0.0.1:%1").arg(m_listener->serverPort())};
    overviewDatabase = std::make_unique<OverviewDatabase>(settings);
    feed = std::make_unique<LiveFeed>(*overviewDatabase, settings.SilentSeconds, pollMs);
    OverviewDatabase* db = overviewDatabase.get();
    server = std::make_unique<OverviewServer>(
        *feed,
        [db](const QDate& from, const QDate& to) {
            EXPECT_TRUE(db->ensureOpen());
            return QJsonDocument(PeriodStats::toJson(db->db(), QDate::currentDate(), from, to))
                .toJson(QJsonDocument::Compact);
        },
        std::move(access));
    server->bind(m_listener);
    // The feed starts polling last, after the server is bound to the listener.
    feed->start();
}

QString OverviewTest::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}
