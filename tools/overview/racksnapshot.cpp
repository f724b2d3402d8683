#include "racksnapshot.h"

#include "bench/phasetable.h"
#include "storage/sql/sqltime.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The latest open run of each stock first.
constexpr const char* OpenRuns = R"(
SELECT t.id, t.idstock, t.test_type, t.dtstart, s.rows, s.cols, m.name
FROM PSI_TESTS t JOIN PSI_stock s ON s.id = t.idstock LEFT OUTER JOIN models m ON m.id = s.model
WHERE t.dtend IS NULL AND t.test_type BETWEEN 1 AND 4
ORDER BY t.idstock, t.dtstart DESC, t.id DESC)";

constexpr const char* Positions = R"(
SELECT t.id, d.row, d.col, d.ID_DEV, k.n, CASE WHEN k.last_dt < :quiet_since THEN 1 ELSE 0 END
FROM PSI_TESTS t JOIN PSI_TEST_DEVICES d ON d.ID_STOCK = t.idstock
     LEFT OUTER JOIN PSI_TRAFFIC_SUMS k ON k.run = t.id AND k.id_dev = d.ID_DEV
WHERE t.dtend IS NULL AND t.test_type BETWEEN 1 AND 4)";

// A server gives date-times, the embedded database their stored text.
QDateTime dateTimeOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : SqlTime::fromText(value);
}

bool exec(QSqlQuery& query, const char* sql, QString* error, const QVariant& quietSince = {})
{
    query.setForwardOnly(true);
    bool done = false;
    if (quietSince.isNull()) {
        done = query.exec(QString::fromLatin1(sql));
    } else if (query.prepare(QString::fromLatin1(sql))) {
        query.bindValue(QStringLiteral(":quiet_since"), quietSince);
        done = query.exec();
    }
    if (done)
        return true;
    *error = query.lastError().text();
    return false;
}

// Keeps the latest open run of each stock; returns them by run id.
QHash<qint64, qsizetype> readRuns(QSqlQuery& query, QList<RackSnapshot::Rack>& racks)
{
    QHash<qint64, qsizetype> byRun;
    qint64 lastStock = -1;
    while (query.next()) {
        const qint64 stock = query.value(1).toLongLong();
        if (stock == lastStock)
            continue;
        lastStock = stock;
        RackSnapshot::Rack rack;
        rack.stock = stock;
        rack.phase = query.value(2).toInt();
        rack.started = dateTimeOf(query.value(3));
        rack.rows = std::max(0, query.value(4).toInt());
        rack.cols = std::max(0, query.value(5).toInt());
        rack.model = query.value(6).toString();
        rack.cells.resize(qsizetype(rack.rows) * rack.cols);
        byRun.insert(query.value(0).toLongLong(), racks.size());
        racks.append(std::move(rack));
    }
    return byRun;
}

void readCells(QSqlQuery& query, const QHash<qint64, qsizetype>& byRun, QList<RackSnapshot::Rack>& racks,
               bool marksSilence)
{
    while (query.next()) {
        const auto found = byRun.constFind(query.value(0).toLongLong());
        if (found == byRun.cend())
            continue;
        RackSnapshot::Rack& rack = racks[*found];
        const int row = query.value(1).toInt() - 1;
        const int col = query.value(2).toInt() - 1;
        // A device stored outside the rack has no place in it.
        if (row < 0 || row >= rack.rows || col < 0 || col >= rack.cols)
            continue;
        RackSnapshot::Cell& cell = rack.cells[qsizetype(row) * rack.cols + col];
        cell.id = query.value(3).toString().trimmed();
        cell.count = query.value(4).toLongLong();
        cell.silent = marksSilence && cell.count > 0 && query.value(5).toInt() == 1;
    }
}

void summarise(RackSnapshot::Rack& rack)
{
    for (const RackSnapshot::Cell& cell : std::as_const(rack.cells)) {
        if (cell.id.isEmpty())
            continue;
        ++rack.placed;
        rack.heard += cell.count > 0 ? 1 : 0;
        rack.silent += cell.silent ? 1 : 0;
    }
}

QString colourText(quint32 rgb)
{
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

} // namespace

namespace RackSnapshot {

View read(const QSqlDatabase& db, int silentSeconds, const QDateTime& now)
{
    View view;
    QSqlQuery runs(db);
    if (!exec(runs, OpenRuns, &view.error))
        return view;
    const QHash<qint64, qsizetype> byRun = readRuns(runs, view.racks);
    runs.finish();
    if (view.racks.isEmpty())
        return view;
    // Heard last before this moment: silent. Stored date-times compare as the
    // local text every backend accepts.
    QSqlQuery cells(db);
    const QString quietSince = SqlTime::toText(now.addSecs(-std::max(0, silentSeconds)));
    if (!exec(cells, Positions, &view.error, quietSince)) {
        view.racks.clear();
        return view;
    }
    readCells(cells, byRun, view.racks, silentSeconds > 0);
    for (Rack& rack : view.racks)
        summarise(rack);
    return view;
}

void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[u >> 4];
            out += "0123456789abcdef"[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

QByteArray racksJson(const View& view)
{
    // Written directly: twenty thousand cells a second are too many for QJsonArray.
    QByteArray out;
    out.reserve(64 + view.racks.size() * 256 + qsizetype(view.racks.size()) * 32 * 1000);
    out += '[';
    for (const Rack& rack : view.racks) {
        const PhaseRow* phase = phaseRow(rack.phase);
        if (out.size() > 1)
            out += ',';
        out += "{\"stock\":" + QByteArray::number(rack.stock) + ",\"model\":";
        appendJsonString(out, rack.model);
        out += ",\"phase\":" + QByteArray::number(rack.phase) + ",\"phaseText\":";
        appendJsonString(out, phase ? QStringLiteral("Идет ") + QString::fromUtf8(phase->bandText) : QString());
        out += ",\"colour\":";
        appendJsonString(out, phase ? colourText(phase->rgb) : QStringLiteral("#a0a0a4"));
        out += ",\"rows\":" + QByteArray::number(rack.rows) + ",\"cols\":" + QByteArray::number(rack.cols)
            + ",\"placed\":" + QByteArray::number(rack.placed) + ",\"heard\":" + QByteArray::number(rack.heard)
            + ",\"silent\":" + QByteArray::number(rack.silent) + ",\"cells\":[";
        for (qsizetype i = 0; i < rack.cells.size(); ++i) {
            const Cell& cell = rack.cells[i];
            out += i == 0 ? "[" : ",[";
            appendJsonString(out, cell.id);
            out += ',' + QByteArray::number(cell.count) + (cell.silent ? ",1]" : ",0]");
        }
        out += "]}";
    }
    out += ']';
    return out;
}

} // namespace RackSnapshot
