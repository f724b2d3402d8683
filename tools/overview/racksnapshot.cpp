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

// The rack positions of the stocks in a phase. Joined to the counts here
// rather than on the server: two plain reads and a hash of the identifiers
// cost less than the server's join of twenty thousand text keys, and the
// positions need not be read every time.
constexpr const char* Positions = R"(
SELECT d.ID_STOCK, d.row, d.col, d.ID_DEV FROM PSI_TEST_DEVICES d
WHERE d.ID_STOCK IN (SELECT t.idstock FROM PSI_TESTS t WHERE t.dtend IS NULL AND t.test_type BETWEEN 1 AND 4))";

// The kept sums of the open runs: one row per device heard in the run.
constexpr const char* Counts = R"(
SELECT k.run, k.id_dev, k.n, CASE WHEN k.last_dt < :quiet_since THEN 1 ELSE 0 END
FROM PSI_TRAFFIC_SUMS k
WHERE k.run IN (SELECT t.id FROM PSI_TESTS t WHERE t.dtend IS NULL AND t.test_type BETWEEN 1 AND 4))";

// A server gives date-times, the embedded database their stored text.
QDateTime dateTimeOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : SqlTime::fromText(value);
}

// Not forward-only: a server then hands every row in one result instead of
// one result per row, which for twenty thousand positions is much of the read.
bool exec(QSqlQuery& query, const char* sql, QString* error, const QVariant& quietSince = {})
{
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

using RackSnapshot::Places;

// Keeps the latest open run of each stock.
void readRuns(QSqlQuery& query, QList<RackSnapshot::Rack>& racks, Places& places)
{
    while (query.next()) {
        const qint64 stock = query.value(1).toLongLong();
        if (places.byStock.contains(stock))
            continue;
        RackSnapshot::Rack rack;
        rack.stock = stock;
        rack.phase = query.value(2).toInt();
        rack.started = dateTimeOf(query.value(3));
        rack.rows = std::max(0, query.value(4).toInt());
        rack.cols = std::max(0, query.value(5).toInt());
        rack.model = query.value(6).toString();
        places.byRun.insert(query.value(0).toLongLong(), racks.size());
        places.byStock.insert(stock, racks.size());
        racks.append(std::move(rack));
    }
    places.cellsOf.resize(racks.size());
}

void readPositions(QSqlQuery& query, QList<RackSnapshot::Rack>& racks, Places& places)
{
    while (query.next()) {
        const qsizetype r = places.byStock.value(query.value(0).toLongLong(), -1);
        if (r < 0)
            continue;
        RackSnapshot::Rack& rack = racks[r];
        const int row = query.value(1).toInt() - 1;
        const int col = query.value(2).toInt() - 1;
        const QString id = query.value(3).toString();
        // A device stored outside the rack has no place in it, yet is known.
        const bool inside = row >= 0 && row < rack.rows && col >= 0 && col < rack.cols;
        const qsizetype cell = inside ? qsizetype(row) * rack.cols + col : -1;
        if (inside)
            rack.cells[cell].id = id.trimmed();
        places.cellsOf[r].insert(id, cell);
    }
}

// False when a device heard in a run is not among the positions read.
bool readCounts(QSqlQuery& query, QList<RackSnapshot::Rack>& racks, const Places& places, bool marksSilence)
{
    bool allPlaced = true;
    while (query.next()) {
        const qsizetype r = places.byRun.value(query.value(0).toLongLong(), -1);
        if (r < 0)
            continue;
        const qint64 count = query.value(2).toLongLong();
        const bool silent = marksSilence && count > 0 && query.value(3).toInt() == 1;
        const auto [first, last] = places.cellsOf[r].equal_range(query.value(1).toString());
        allPlaced = allPlaced && first != last;
        for (auto it = first; it != last; ++it) {
            if (*it < 0)
                continue;
            RackSnapshot::Cell& cell = racks[r].cells[*it];
            cell.count = count;
            cell.silent = silent;
        }
    }
    return allPlaced;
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

View Reader::read(const QSqlDatabase& db, int silentSeconds, const QDateTime& now)
{
    bool unplacedHeard = false;
    View view = readOnce(db, silentSeconds, now, &unplacedHeard);
    if (!unplacedHeard)
        return view;
    forget();
    return readOnce(db, silentSeconds, now, &unplacedHeard);
}

View Reader::readOnce(const QSqlDatabase& db, int silentSeconds, const QDateTime& now, bool* unplacedHeard)
{
    View view;
    Places places;
    QSqlQuery runs(db);
    if (!exec(runs, OpenRuns, &view.error)) {
        forget();
        return view;
    }
    readRuns(runs, view.racks, places);
    runs.finish();
    if (view.racks.isEmpty()) {
        forget();
        return view;
    }
    const bool sameRacks = sameRacksAsKept(view, places);
    const bool kept = sameRacks && !m_layoutAge.hasExpired(qint64(LayoutSeconds) * 1000);
    if (kept) {
        for (qsizetype r = 0; r < view.racks.size(); ++r)
            view.racks[r].cells = m_layout[r].cells;
        places = m_places;
    } else {
        QSqlQuery positions(db);
        if (!exec(positions, Positions, &view.error)) {
            forget();
            view.racks.clear();
            return view;
        }
        for (Rack& rack : view.racks)
            rack.cells.resize(qsizetype(rack.rows) * rack.cols);
        readPositions(positions, view.racks, places);
        // Positions as kept (the usual case) leave the kept ones be: what this
        // read took goes back at once, and the memory stays as it was.
        if (!sameRacks || places.cellsOf != m_places.cellsOf) {
            m_layout = view.racks;
            m_places = places;
        }
        m_layoutAge.start();
    }
    // Heard last before this moment: silent. Stored date-times compare as the
    // local text every backend accepts.
    QSqlQuery counts(db);
    const QString quietSince = SqlTime::toText(now.addSecs(-std::max(0, silentSeconds)));
    if (!exec(counts, Counts, &view.error, quietSince)) {
        forget();
        view.racks.clear();
        return view;
    }
    const bool allPlaced = readCounts(counts, view.racks, places, silentSeconds > 0);
    *unplacedHeard = kept && !allPlaced;
    for (Rack& rack : view.racks)
        summarise(rack);
    return view;
}

bool Reader::sameRacksAsKept(const View& view, const Places& places) const
{
    if (!m_layoutAge.isValid() || places.byRun != m_places.byRun || places.byStock != m_places.byStock)
        return false;
    for (qsizetype r = 0; r < view.racks.size(); ++r) {
        if (view.racks[r].rows != m_layout[r].rows || view.racks[r].cols != m_layout[r].cols)
            return false;
    }
    return true;
}

void Reader::forget()
{
    m_layout.clear();
    m_places = {};
    m_layoutAge.invalidate();
}

View read(const QSqlDatabase& db, int silentSeconds, const QDateTime& now)
{
    return Reader().read(db, silentSeconds, now);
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
