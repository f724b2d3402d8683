// The server's forwarder against its floor: the same traffic rows sent by the
// forwarder from its spool (where a burst waits for it) and by one COPY of
// ready text, each into an emptied PSI_TRAFFIC of a database that has the
// schema and a running phase of the devices. Both fire the sums triggers. The
// forwarder reads the rows from the spool, the server checks and moves the
// spool's mark with them, and the spool lets them go.
//
//   copy_floor IDS_FILE RECORDS       connection from PGHOST, PGPORT, PGUSER,
//                                     PGPASSWORD, PGDATABASE
//
// Prints "store ms S floor ms F" on stdout.

#include "storage/traffic/trafficforwarder.h"
#include "storage/traffic/trafficrecorder.h"
#include "storage/traffic/trafficsinkfactory.h"
#include "storage/traffic/trafficspool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <libpq-fe.h>

namespace {

constexpr const char* Empty = "TRUNCATE PSI_TRAFFIC, PSI_TRAFFIC_SUMS, PSI_TRAFFIC_EVENTS, PSI_TRAFFIC_SENT, OBJECTS";

bool run(QSqlDatabase& db, const char* sql)
{
    QSqlQuery query(db);
    if (query.exec(QString::fromLatin1(sql)))
        return true;
    std::fprintf(stderr, "copy_floor: %s\n", qPrintable(query.lastError().text()));
    return false;
}

QByteArray copyText(const std::vector<TrafficRow>& rows)
{
    QByteArray text;
    for (const TrafficRow& r : rows) {
        text += r.id_dev.toUtf8() + '\t'
                + QDateTime::fromMSecsSinceEpoch(r.receivedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1()
                + '\t' + QByteArray::number(r.cnt) + '\t' + (r.valid ? "1" : "0") + '\t' + QByteArray::number(r.sats)
                + '\t' + QByteArray::number(r.gsm) + '\t' + QByteArray::number(r.power) + '\t'
                + QByteArray::number(r.ext_power) + '\t' + QByteArray::number(r.event) + '\t' + r.sign_type.toUtf8()
                + '\n';
    }
    return text;
}

bool fillSpool(const QString& path, const std::vector<TrafficRow>& rows)
{
    std::vector<const TrafficRow*> batch;
    for (const TrafficRow& row : rows)
        batch.push_back(&row);
    TrafficSpool spool;
    QString error;
    if (spool.open(path, TrafficSpool::DefaultLimitBytes, &error) && spool.append(batch, &error))
        return true;
    std::fprintf(stderr, "copy_floor: %s\n", qPrintable(error));
    return false;
}

// One COPY of the text on a libpq connection of its own; -1 on an error.
qint64 copyFloor(const QByteArray& text)
{
    PGconn* conn = PQconnectdb("");
    qint64 ms = -1;
    if (PQstatus(conn) == CONNECTION_OK) {
        QElapsedTimer timer;
        timer.start();
        PGresult* result = PQexec(conn, "COPY PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, "
                                         "sign_type) FROM STDIN");
        const bool copying = PQresultStatus(result) == PGRES_COPY_IN;
        PQclear(result);
        if (copying && PQputCopyData(conn, text.constData(), static_cast<int>(text.size())) == 1
            && PQputCopyEnd(conn, nullptr) == 1) {
            bool ok = true;
            while ((result = PQgetResult(conn))) {
                ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
                PQclear(result);
            }
            if (ok)
                ms = timer.elapsed();
        }
    }
    if (ms < 0)
        std::fprintf(stderr, "copy_floor: %s\n", PQerrorMessage(conn));
    PQfinish(conn);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_floor IDS_FILE RECORDS\n");
        return 2;
    }
    QFile idsFile(QString::fromLocal8Bit(argv[1]));
    if (!idsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "copy_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    const QStringList ids = QString::fromLatin1(idsFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int records = QByteArray(argv[2]).toInt();
    if (ids.isEmpty() || records <= 0)
        return 2;
    // Records of the rack in turn, a millisecond apart, inside the running phase.
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    std::vector<TrafficRow> rows(static_cast<size_t>(records));
    for (int i = 0; i < records; ++i) {
        TrafficRow& r = rows[static_cast<size_t>(i)];
        r.id_dev = ids[i % ids.size()].trimmed();
        r.receivedMs = t0 + i;
        r.cnt = i / static_cast<int>(ids.size());
        r.valid = i % 10 != 0;
        r.sats = 6 + i % 8;
        r.gsm = 12 + i % 20;
        r.power = 12.5;
        r.ext_power = 24;
        r.event = i % 50 == 3 ? 2 : 0;
        r.sign_type = QStringLiteral("57");
        r.origin = QStringLiteral("copy-floor");
        r.spoolId = i + 1;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    db.setHostName(qEnvironmentVariable("PGHOST"));
    db.setPort(qEnvironmentVariableIntValue("PGPORT"));
    db.setUserName(qEnvironmentVariable("PGUSER"));
    db.setPassword(qEnvironmentVariable("PGPASSWORD"));
    db.setDatabaseName(qEnvironmentVariable("PGDATABASE"));
    if (!db.open()) {
        std::fprintf(stderr, "copy_floor: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }

    const QByteArray text = copyText(rows);
    if (!run(db, Empty))
        return 1;
    const qint64 floorMs = copyFloor(text);

    if (!run(db, Empty))
        return 1;
    qint64 storeMs = -1;
    {
        // The burst waits in the spool, as the spooler leaves it for the sender.
        QTemporaryDir folder;
        const QString spoolPath = folder.filePath(QString::fromLatin1(TrafficSpool::DefaultFileName));
        if (!fillSpool(spoolPath, rows))
            return 1;
        QElapsedTimer timer;
        timer.start();
        TrafficForwarder forwarder(spoolPath, TrafficSpool::DefaultLimitBytes, TrafficStores::open(db),
                                   folder.filePath(TrafficRecorder::refusedFileName()));
        forwarder.flush();
        storeMs = timer.elapsed();
        if (forwarder.sentRows() != records) {
            std::fprintf(stderr, "copy_floor: the forwarder sent %lld of %d rows\n", forwarder.sentRows(), records);
            return 1;
        }
    }
    if (floorMs < 0)
        return 1;
    std::printf("store ms %lld floor ms %lld\n", static_cast<long long>(storeMs), static_cast<long long>(floorMs));
    return 0;
}
