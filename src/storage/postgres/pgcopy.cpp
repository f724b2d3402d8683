#include "storage/postgres/pgcopy.h"

#include "storage/sql/sqltime.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <libpq-fe.h>
#include <map>
#include <memory>

namespace {

constexpr const char* CopyTraffic =
    "COPY PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type) FROM STDIN";
// Sent to the server in pieces of about this size.
constexpr qsizetype CopyChunk = 1 << 20;
// A spool's mark, created at the first batch and locked until the commit, so
// that two senders of the same spool wait for each other.
constexpr const char* LockMark =
    "INSERT INTO PSI_TRAFFIC_SENT AS s (origin, through) VALUES ($1, 0) "
    "ON CONFLICT (origin) DO UPDATE SET through = s.through RETURNING through";
constexpr const char* MoveMark = "UPDATE PSI_TRAFFIC_SENT SET through = greatest(through, $2::bigint) WHERE origin = $1";
// Identifiers per OBJECTS statement, far below the limit of parameters.
constexpr qsizetype IdsPerStatement = 1000;

struct ResultDeleter
{
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// A text field: backslash, tab and line ends escaped, as COPY's text format reads them.
void appendText(QByteArray& out, const QString& text)
{
    if (text.isNull()) {
        out += "\\N";
        return;
    }
    // Identifiers are short ASCII: copied without a conversion of their own.
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.unicode() < 0x80 && c != u'\\' && c != u'\t' && c != u'\n' && c != u'\r';
    if (plain) {
        for (const QChar c : text)
            out += static_cast<char>(c.unicode());
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

template <typename Number>
void appendNumber(QByteArray& out, Number value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
}

// Shortest text that reads back as the same double.
void appendDouble(QByteArray& out, double value)
{
    if (std::isnan(value))
        out += "NaN";
    else if (std::isinf(value))
        out += value > 0 ? "Infinity" : "-Infinity";
    else
        appendNumber(out, value);
}

// Local receive times as stored text; rows come in time order, so the text
// of the whole second is made once per second (a zone changes its offset only
// on a whole second).
class TimeText
{
public:
    void append(QByteArray& out, qint64 ms)
    {
        const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (second != m_second || m_text.isEmpty()) {
            m_second = second;
            m_text = SqlTime::toText(QDateTime::fromMSecsSinceEpoch(second * 1000)).left(19).toLatin1();
        }
        const int milli = static_cast<int>(ms - second * 1000);
        out += m_text;
        out += '.';
        out += char('0' + milli / 100);
        out += char('0' + milli / 10 % 10);
        out += char('0' + milli % 10);
    }

private:
    qint64 m_second = 0;
    QByteArray m_text;
};

// One row in COPY's text format, the columns of CopyTraffic.
void appendRow(QByteArray& out, TimeText& time, const TrafficRow& row)
{
    appendText(out, row.id_dev);
    out += '\t';
    time.append(out, row.receivedMs);
    out += '\t';
    appendNumber(out, row.cnt);
    out += row.valid ? "\t1\t" : "\t0\t";
    appendNumber(out, row.sats);
    out += '\t';
    appendNumber(out, row.gsm);
    out += '\t';
    appendDouble(out, row.power);
    out += '\t';
    appendDouble(out, row.ext_power);
    out += '\t';
    appendNumber(out, row.event);
    out += '\t';
    appendText(out, row.sign_type);
    out += '\n';
}

PGconn* connectionOf(QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt 6 names the type as the compiler does: the struct behind PGconn.
    const char* type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

QString linkText(PGconn* conn)
{
    const QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? QStringLiteral("no connection to the server") : text;
}

// SQLSTATE classes of errors caused by the values written: data exception,
// integrity constraint violation.
bool rowsAtFault(const QString& sqlState)
{
    return sqlState.startsWith(QLatin1String("22")) || sqlState.startsWith(QLatin1String("23"));
}

class Batch
{
public:
    explicit Batch(PGconn* conn) : m_conn(conn) {}

    TrafficStore::Result write(std::span<const TrafficRow* const> rows, const QStringList& newIds)
    {
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            exec("ROLLBACK", PGRES_COMMAND_OK);
        std::vector<const TrafficRow*> unsent;
        std::map<QString, qint64> marks;
        const bool ok = exec("BEGIN", PGRES_COMMAND_OK) && skipSent(rows, &unsent, &marks) && copy(unsent)
                        && addObjects(newIds) && moveMarks(marks) && exec("COMMIT", PGRES_COMMAND_OK);
        if (ok)
            return TrafficStore::Result::stored();
        // A server that answers the rollback refused the batch itself;
        // otherwise the link is gone and the batch waits for the next one.
        if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_UNKNOWN) {
            if ((PQtransactionStatus(m_conn) == PQTRANS_IDLE || exec("ROLLBACK", PGRES_COMMAND_OK, false))
                && rowsAtFault(m_sqlState))
                return TrafficStore::Result::refused(m_error);
        }
        return TrafficStore::Result::unreachable(m_error.isEmpty() ? linkText(m_conn) : m_error);
    }

private:
    // The rows the server does not have yet: none of a spool at or below its
    // mark. *marks gets the highest id of each spool in the batch.
    bool skipSent(std::span<const TrafficRow* const> rows, std::vector<const TrafficRow*>* unsent,
                  std::map<QString, qint64>* marks)
    {
        for (const TrafficRow* row : rows) {
            if (!row->origin.isEmpty())
                (*marks)[row->origin] = std::max((*marks)[row->origin], row->spoolId);
        }
        // Locked in one order: senders of several spools never wait for each other in a circle.
        std::map<QString, qint64> through;
        for (const auto& [origin, last] : *marks) {
            PgResult result(execParams(LockMark, {origin.toUtf8()}));
            if (!check(result.get(), PGRES_TUPLES_OK))
                return false;
            through[origin] = PQntuples(result.get()) == 1 ? std::atoll(PQgetvalue(result.get(), 0, 0)) : 0;
        }
        unsent->reserve(rows.size());
        for (const TrafficRow* row : rows) {
            if (row->origin.isEmpty() || row->spoolId > through[row->origin])
                unsent->push_back(row);
        }
        return true;
    }

    bool moveMarks(const std::map<QString, qint64>& marks)
    {
        for (const auto& [origin, last] : marks) {
            PgResult result(execParams(MoveMark, {origin.toUtf8(), QByteArray::number(last)}));
            if (!check(result.get(), PGRES_COMMAND_OK))
                return false;
        }
        return true;
    }

    PGresult* execParams(const char* sql, const std::vector<QByteArray>& values)
    {
        std::vector<const char*> params;
        for (const QByteArray& value : values)
            params.push_back(value.constData());
        return PQexecParams(m_conn, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
    }

    bool copy(std::span<const TrafficRow* const> rows)
    {
        if (rows.empty())
            return true;
        if (!exec(CopyTraffic, PGRES_COPY_IN))
            return false;
        QByteArray data;
        data.reserve(std::min<qsizetype>(CopyChunk + 4096, static_cast<qsizetype>(rows.size()) * 96));
        TimeText time;
        bool sent = true;
        for (const TrafficRow* row : rows) {
            appendRow(data, time, *row);
            if (data.size() >= CopyChunk) {
                sent = put(data);
                data.resize(0);   // the capacity stays for the next piece
                if (!sent)
                    break;
            }
        }
        if (sent && !data.isEmpty())
            sent = put(data);
        // Ending the copy with an error text makes the server drop what it took.
        if (PQputCopyEnd(m_conn, sent ? nullptr : "the link failed while sending") != 1) {
            m_error = linkText(m_conn);
            return false;
        }
        return finish(PGRES_COMMAND_OK) && sent;
    }

    bool put(const QByteArray& data)
    {
        if (PQputCopyData(m_conn, data.constData(), static_cast<int>(data.size())) == 1)
            return true;
        m_error = linkText(m_conn);
        return false;
    }

    // A device learned from traffic: its identifier in ID2.
    bool addObjects(const QStringList& ids)
    {
        for (qsizetype from = 0; from < ids.size(); from += IdsPerStatement) {
            const qsizetype n = std::min(IdsPerStatement, ids.size() - from);
            QByteArray sql = "INSERT INTO OBJECTS(ID, ID2) VALUES ";
            std::vector<QByteArray> values;
            values.reserve(static_cast<size_t>(n));
            for (qsizetype i = 0; i < n; ++i) {
                const QByteArray k = QByteArray::number(i + 1);
                sql += (i ? ",($" : "($") + k + ", $" + k + ")";
                values.push_back(ids[from + i].toUtf8());
            }
            sql += " ON CONFLICT (ID2) DO NOTHING";
            PgResult result(execParams(sql.constData(), values));
            if (!check(result.get(), PGRES_COMMAND_OK))
                return false;
        }
        return true;
    }

    bool exec(const char* sql, ExecStatusType expected, bool keepError = true)
    {
        PgResult result(PQexec(m_conn, sql));
        if (!keepError)
            return result && PQresultStatus(result.get()) == expected;
        return check(result.get(), expected);
    }

    // Collects the results of the statement just ended.
    bool finish(ExecStatusType expected)
    {
        bool ok = true;
        bool any = false;
        while (PGresult* raw = PQgetResult(m_conn)) {
            PgResult result(raw);
            any = true;
            if (ok)
                ok = check(result.get(), expected);
        }
        if (!any) {
            m_error = linkText(m_conn);
            return false;
        }
        return ok;
    }

    bool check(PGresult* result, ExecStatusType expected)
    {
        if (result && PQresultStatus(result) == expected)
            return true;
        if (!result) {
            m_error = linkText(m_conn);
            return false;
        }
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        m_error = primary ? QString::fromUtf8(primary) : QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        if (detail)
            m_error += QLatin1Char(' ') + QString::fromUtf8(detail);
        if (m_error.isEmpty())
            m_error = linkText(m_conn);
        m_sqlState = state ? QString::fromLatin1(state) : QString();
        if (!m_sqlState.isEmpty())
            m_error += QStringLiteral(" (%1)").arg(m_sqlState);
        return false;
    }

    PGconn* m_conn;
    QString m_error;
    QString m_sqlState;
};

} // namespace

namespace PgCopy {

TrafficStore::Result writeTraffic(QSqlDatabase& db, std::span<const TrafficRow* const> rows, const QStringList& newIds)
{
    PGconn* conn = connectionOf(db);
    if (!conn)
        return TrafficStore::Result::unreachable(QStringLiteral("no connection to the server"));
    if (PQstatus(conn) != CONNECTION_OK)
        return TrafficStore::Result::unreachable(linkText(conn));
    return Batch(conn).write(rows, newIds);
}

} // namespace PgCopy
