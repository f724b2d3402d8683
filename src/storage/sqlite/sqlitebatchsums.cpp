/*
 * Works out in memory what a batch of traffic rows adds to each run's sums, then merges that into
 * the stored figures through three prepared statements. For each device the caller calls
 * startDevice, then add for each stored row, then finishDevice. startDevice reads the device's
 * runs and either keeps each window as byte-string bounds or drops it. add updates every run whose
 * window holds the row's time. finishDevice writes the sums of each run that got rows, then one
 * statement per event code.
 */
#include "storage/sqlite/sqlitebatchsums.h"

#include "storage/sql/trafficsink.h"
#include "storage/sqlite/sqlitetrafficsums.h"

#include <cmath>
#include <sqlite3.h>

namespace {

// How SQLite orders values of different kinds: NULL, then numbers, then text,
// then blobs. A stored time is text.
enum class Against { Never, Always, Text };

// Classifies a run's bound column for comparison with a row's time text: a numeric start lets
// every time through (Always, no bound kept), a numeric end lets none (Never, run skipped), and a
// blob bound does the opposite.
Against compareKind(sqlite3_stmt* s, int column, bool lowerBound)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_TEXT:
        return Against::Text;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        // Text sorts after every number: above a lower bound, never below an upper one.
        return lowerBound ? Against::Always : Against::Never;
    case SQLITE_BLOB:
        return lowerBound ? Against::Never : Against::Always;
    default:
        return Against::Never;   // NULL: the comparison is never true
    }
}

QByteArray columnBytes(sqlite3_stmt* s, int column)
{
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return QByteArray(text, sqlite3_column_bytes(s, column));
}

void bindBytes(sqlite3_stmt* s, int index, const QByteArray& bytes)
{
    sqlite3_bind_text(s, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

void bindReal(sqlite3_stmt* s, int index, const std::optional<double>& value)
{
    if (value)
        sqlite3_bind_double(s, index, *value);
    else
        sqlite3_bind_null(s, index);
}

// (dt, id) as a row value compares: the time text as SQLite's binary collation does, then the id.
bool before(const QByteArray& dt, qint64 id, const QByteArray& otherDt, qint64 otherId)
{
    const int byTime = dt.compare(otherDt);
    return byTime < 0 || (byTime == 0 && id < otherId);
}

} // namespace

bool SqliteBatchSums::prepare(SqliteHandle& db, QString* error)
{
    // Already prepared on this handle: the statements are reused, with m_events, prepared last,
    // standing for all three.
    if (m_db == &db && m_events.prepared())
        return true;
    static const QByteArray runs = TrafficSums::runsOfDevice().toUtf8();
    static const QByteArray sums = TrafficSums::mergeSums().toUtf8();
    static const QByteArray events = TrafficSums::mergeEvents().toUtf8();
    m_db = &db;
    if (db.prepare(m_runs, runs.constData(), error) && db.prepare(m_sums, sums.constData(), error)
        && db.prepare(m_events, events.constData(), error))
        return true;
    // Finalizing the last statement makes the next call prepare all three again instead of reusing
    // a partial set.
    m_events.finalize();
    return false;
}

bool SqliteBatchSums::startDevice(const QByteArray& id, QString* error)
{
    m_id = id;
    m_deviceRuns.clear();
    return readRuns(error);
}

bool SqliteBatchSums::readRuns(QString* error)
{
    sqlite3_stmt* s = m_runs.get();
    // m_id's bytes are bound without a copy (SQLITE_STATIC), so m_id must not change until the
    // statement is reset.
    bindBytes(s, 1, m_id);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const Against start = compareKind(s, 1, true);
        const Against end = compareKind(s, 2, false);
        if (start == Against::Never || end == Against::Never)
            continue;   // holds no row at all
        RunSums sums;
        sums.run = sqlite3_column_int64(s, 0);
        if (start == Against::Text)
            sums.start = columnBytes(s, 1);
        if (end == Against::Text)
            sums.end = columnBytes(s, 2);
        m_deviceRuns.push_back(std::move(sums));
    }
    m_runs.reset();
    return rc == SQLITE_DONE || m_db->fail(error);
}

void SqliteBatchSums::add(const TrafficRow& row, const QByteArray& dt, qint64 rowId)
{
    for (RunSums& sums : m_deviceRuns) {
        // A missing bound never excludes; with text bounds the row counts when start <= dt <= end,
        // compared byte by byte.
        if ((sums.start && dt.compare(*sums.start) < 0) || (sums.end && dt.compare(*sums.end) > 0))
            continue;
        // What one row adds, as the row trigger counts it (Contribution in
        // sqlitetrafficsums.cpp): a change there comes here too.
        const bool first = sums.n == 0;
        ++sums.n;
        if (row.valid) {
            ++sums.nvalid;
            sums.ssum += row.sats;
            ++sums.sn;
        }
        sums.cmax = first ? row.cnt : std::max(sums.cmax, row.cnt);
        sums.cmin = first ? row.cnt : std::min(sums.cmin, row.cnt);
        // Only gsm readings 0..31 enter the average; a reading of 99 still counts in n but not in
        // gsum or gn.
        if (row.gsm >= 0 && row.gsm <= 31) {
            sums.gsum += row.gsm;
            ++sums.gn;
        }
        // A power that is not a number is stored as NULL, which no maximum takes.
        if (!std::isnan(row.power)) {
            sums.pmax = sums.pmax ? std::max(*sums.pmax, row.power) : row.power;
            sums.pmin = sums.pmin ? std::min(*sums.pmin, row.power) : row.power;
        }
        if (row.event != 0) {
            ++sums.nevents;
            ++sums.events[row.event];
        }
        // Ties on time fall to the row id: two rows with equal time and ids 7 and 9 give first id
        // 7 and last id 9.
        if (first || before(dt, rowId, sums.first.dt, sums.first.id))
            sums.first = {dt, rowId, row.cnt};
        if (first || before(sums.last.dt, sums.last.id, dt, rowId))
            sums.last = {dt, rowId, row.cnt};
    }
}

bool SqliteBatchSums::finishDevice(QString* error)
{
    for (const RunSums& sums : m_deviceRuns) {
        // Runs no row of the batch fell into are left untouched; after a failed merge the list
        // stays until startDevice clears it.
        if (sums.n > 0 && !mergeRun(sums, error))
            return false;
    }
    m_deviceRuns.clear();
    return true;
}

bool SqliteBatchSums::mergeRun(const RunSums& sums, QString* error)
{
    sqlite3_stmt* s = m_sums.get();
    sqlite3_bind_int64(s, 1, sums.run);
    bindBytes(s, 2, m_id);
    // These fill parameters 3 to 10 in this order; 11 and 12 are the power extremes, NULL when no
    // row had a number.
    const qint64 counts[] = {sums.n, sums.nvalid, sums.cmax, sums.cmin, sums.gsum, sums.gn, sums.ssum, sums.sn};
    for (int i = 0; i < 8; ++i)
        sqlite3_bind_int64(s, 3 + i, counts[i]);
    bindReal(s, 11, sums.pmax);
    bindReal(s, 12, sums.pmin);
    sqlite3_bind_int64(s, 13, sums.nevents);
    // Next come the time text, row id and counter of the first message at 14-16, and of the last
    // at 17-19.
    int index = 14;
    for (const Message* message : {&sums.first, &sums.last}) {
        bindBytes(s, index++, message->dt);
        sqlite3_bind_int64(s, index++, message->id);
        sqlite3_bind_int64(s, index++, message->cnt);
    }
    if (!m_sums.run())
        return m_db->fail(error);
    sqlite3_stmt* e = m_events.get();
    for (const auto& [event, n] : sums.events) {
        sqlite3_bind_int64(e, 1, sums.run);
        bindBytes(e, 2, m_id);
        sqlite3_bind_int64(e, 3, event);
        sqlite3_bind_int64(e, 4, n);
        if (!m_events.run())
            return m_db->fail(error);
    }
    return true;
}
