#include "storage/sqlite/sqlitetrafficsums.h"

namespace {

constexpr const char* Table = R"(CREATE TABLE IF NOT EXISTS PSI_TRAFFIC_SUMS(
  run INTEGER NOT NULL,
  id_dev TEXT NOT NULL,
  n INTEGER NOT NULL,
  nvalid INTEGER NOT NULL,
  cmax INTEGER,
  cmin INTEGER,
  gsum INTEGER NOT NULL,
  gn INTEGER NOT NULL,
  ssum INTEGER NOT NULL,
  sn INTEGER NOT NULL,
  pmax REAL,
  pmin REAL,
  nevents INTEGER NOT NULL,
  first_dt TEXT,
  first_id INTEGER,
  first_cnt INTEGER,
  last_dt TEXT,
  last_id INTEGER,
  last_cnt INTEGER,
  dirty INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(run, id_dev)) WITHOUT ROWID)";

// The count of each non-zero event code per run and device: what the flood
// rule and the event lists read, so that a closed run needs no traffic rows.
constexpr const char* EventsTable = R"(CREATE TABLE IF NOT EXISTS PSI_TRAFFIC_EVENTS(
  run INTEGER NOT NULL,
  id_dev TEXT NOT NULL,
  event INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(run, id_dev, event)) WITHOUT ROWID)";

// Present (inside the pruning transaction only) while old traffic is removed:
// removing it is no correction, the kept figures stay as they are.
constexpr const char* PruningTable = "CREATE TABLE IF NOT EXISTS PSI_TRAFFIC_PRUNING(active INTEGER)";

// The runs whose traffic was pruned (in part): their kept figures can no longer
// be recounted, so corrections leave them as they are.
constexpr const char* PrunedTable = "CREATE TABLE IF NOT EXISTS PSI_TRAFFIC_PRUNED(run INTEGER PRIMARY KEY)";
constexpr const char* NotPruned = "NOT IN (SELECT run FROM PSI_TRAFFIC_PRUNED)";

constexpr const char* EventsMerge = "ON CONFLICT DO UPDATE SET n = n + excluded.n";

constexpr const char* Columns =
    "run, id_dev, n, nvalid, cmax, cmin, gsum, gn, ssum, sn, pmax, pmin, nevents, "
    "first_dt, first_id, first_cnt, last_dt, last_id, last_cnt";

// What one traffic row adds; %1 names the row (NEW or p). The embedded traffic
// store counts the same in memory (SqliteBatchSums::add): a change here goes
// there too, and the sums test holds both to a recount from the rows.
constexpr const char* Contribution =
    "1 AS n, CASE WHEN %1.valid = 1 THEN 1 ELSE 0 END AS nvalid, %1.cnt AS cmax, %1.cnt AS cmin, "
    "CASE WHEN %1.gsm BETWEEN 0 AND 31 THEN %1.gsm ELSE 0 END AS gsum, "
    "CASE WHEN %1.gsm BETWEEN 0 AND 31 THEN 1 ELSE 0 END AS gn, "
    "CASE WHEN %1.valid = 1 AND %1.sats IS NOT NULL THEN %1.sats ELSE 0 END AS ssum, "
    "CASE WHEN %1.valid = 1 AND %1.sats IS NOT NULL THEN 1 ELSE 0 END AS sn, "
    "%1.power AS pmax, %1.power AS pmin, CASE WHEN %1.event <> 0 THEN 1 ELSE 0 END AS nevents, "
    "%1.dt AS first_dt, %1.id AS first_id, %1.cnt AS first_cnt, %1.dt AS last_dt, %1.id AS last_id, %1.cnt AS last_cnt";

// How a row's contribution joins the sums already there. Like the aggregate
// max() and min(), a NULL never wins; the first and last message go by (dt, id).
constexpr const char* Merge = R"(ON CONFLICT DO UPDATE SET
  n = n + excluded.n,
  nvalid = nvalid + excluded.nvalid,
  cmax = CASE WHEN cmax IS NULL OR excluded.cmax > cmax THEN excluded.cmax ELSE cmax END,
  cmin = CASE WHEN cmin IS NULL OR excluded.cmin < cmin THEN excluded.cmin ELSE cmin END,
  gsum = gsum + excluded.gsum,
  gn = gn + excluded.gn,
  ssum = ssum + excluded.ssum,
  sn = sn + excluded.sn,
  pmax = CASE WHEN pmax IS NULL OR excluded.pmax > pmax THEN excluded.pmax ELSE pmax END,
  pmin = CASE WHEN pmin IS NULL OR excluded.pmin < pmin THEN excluded.pmin ELSE pmin END,
  nevents = nevents + excluded.nevents,
  first_dt = CASE WHEN (excluded.first_dt, excluded.first_id) < (first_dt, first_id) THEN excluded.first_dt ELSE first_dt END,
  first_id = CASE WHEN (excluded.first_dt, excluded.first_id) < (first_dt, first_id) THEN excluded.first_id ELSE first_id END,
  first_cnt = CASE WHEN (excluded.first_dt, excluded.first_id) < (first_dt, first_id) THEN excluded.first_cnt ELSE first_cnt END,
  last_dt = CASE WHEN (excluded.last_dt, excluded.last_id) > (last_dt, last_id) THEN excluded.last_dt ELSE last_dt END,
  last_id = CASE WHEN (excluded.last_dt, excluded.last_id) > (last_dt, last_id) THEN excluded.last_id ELSE last_id END,
  last_cnt = CASE WHEN (excluded.last_dt, excluded.last_id) > (last_dt, last_id) THEN excluded.last_cnt ELSE last_cnt END)";

// The last moment of a run's window as stored text; an open run has no end yet
// (the highest character sorts after every date-time).
QString windowEnd(const QString& run)
{
    return QStringLiteral("coalesce(nullif(%1.dtend, ''), char(1114111))").arg(run);
}

// Whether run t holds a traffic row (%1) of a device of its stock.
QString holds(const QString& row)
{
    return QStringLiteral("t.idstock IN (SELECT ID_STOCK FROM PSI_TEST_DEVICES WHERE ID_DEV = %1.id_dev) "
                          "AND %1.dt >= t.dtstart AND %1.dt <= %2")
        .arg(row, windowEnd(QStringLiteral("t")));
}

// Adds one traffic row to the sums and event counts of every run that holds it.
QString addRow(const QString& row)
{
    return QStringLiteral("INSERT INTO PSI_TRAFFIC_SUMS(%1) SELECT t.id, %2.id_dev, %3 FROM PSI_TESTS t "
                          "WHERE %4 %5; "
                          "INSERT INTO PSI_TRAFFIC_EVENTS(run, id_dev, event, n) SELECT t.id, %2.id_dev, %2.event, 1 "
                          "FROM PSI_TESTS t WHERE %2.event <> 0 AND %4 %6")
        .arg(QLatin1String(Columns), row, QString::fromLatin1(Contribution).arg(row), holds(row),
             QLatin1String(Merge), QLatin1String(EventsMerge));
}

// Counts the non-zero event codes of the stored traffic, like sumStored().
QString countStoredEvents(const QString& runs, const QString& devices)
{
    return QStringLiteral(
               "INSERT INTO PSI_TRAFFIC_EVENTS(run, id_dev, event, n) SELECT t.id, p.id_dev, p.event, count(*) "
               "FROM PSI_TESTS t JOIN PSI_TRAFFIC p "
               "ON p.id_dev IN (SELECT ID_DEV FROM PSI_TEST_DEVICES WHERE ID_STOCK = t.idstock AND (%1)) "
               "AND p.dt >= t.dtstart AND p.dt <= %2 "
               "WHERE p.event <> 0 AND (%3) GROUP BY t.id, p.id_dev, p.event %4")
        .arg(devices, windowEnd(QStringLiteral("t")), runs, QLatin1String(EventsMerge));
}

// Sums the stored traffic of the runs matching `runs` (over t) for the devices
// of their stock that match `devices` (over PSI_TEST_DEVICES).
QString sumOnly(const QString& runs, const QString& devices)
{
    return QStringLiteral(
               "INSERT INTO PSI_TRAFFIC_SUMS(%1) SELECT t.id, p.id_dev, %2 "
               "FROM PSI_TESTS t JOIN PSI_TRAFFIC p "
               "ON p.id_dev IN (SELECT ID_DEV FROM PSI_TEST_DEVICES WHERE ID_STOCK = t.idstock AND (%3)) "
               "AND p.dt >= t.dtstart AND p.dt <= %4 "
               "WHERE %5 %6")
        .arg(QLatin1String(Columns), QString::fromLatin1(Contribution).arg(QStringLiteral("p")), devices,
             windowEnd(QStringLiteral("t")), runs, QLatin1String(Merge));
}

// Sums and counts the events of the stored traffic (two statements).
QString sumStored(const QString& runs, const QString& devices)
{
    return sumOnly(runs, devices) + QStringLiteral("; ") + countStoredEvents(runs, devices);
}

// Forgets the kept figures of the runs and devices matching `where` (over the
// columns run and id_dev).
QString forget(const QString& where)
{
    return QStringLiteral("DELETE FROM PSI_TRAFFIC_SUMS WHERE %1; DELETE FROM PSI_TRAFFIC_EVENTS WHERE %1").arg(where);
}

// Sums one device of a stock afresh in every run of the stock (%1: the position row).
QString resumDevice(const QString& position)
{
    return forget(QStringLiteral("id_dev = %1.ID_DEV AND run IN (SELECT id FROM PSI_TESTS WHERE idstock = %1.ID_STOCK) "
                                 "AND run %2")
                      .arg(position, QLatin1String(NotPruned)))
        + QStringLiteral("; ")
        + sumStored(QStringLiteral("t.idstock = %1.ID_STOCK AND t.id %2").arg(position, QLatin1String(NotPruned)),
                    QStringLiteral("PSI_TEST_DEVICES.ID_DEV = %1.ID_DEV").arg(position));
}

QString trigger(const char* name, const char* event, const QString& body)
{
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 BEGIN %3; END")
        .arg(QLatin1String(name), QLatin1String(event), body);
}

QString markDirty(const QString& row)
{
    return QStringLiteral("UPDATE PSI_TRAFFIC_SUMS SET dirty = 1 WHERE id_dev = %1.id_dev "
                          "AND run IN (SELECT t.id FROM PSI_TESTS t WHERE %2) AND run %3")
        .arg(row, holds(row), QLatin1String(NotPruned));
}

constexpr const char* TriggerNames[] = {
    "PSI_TRAFFIC_sums_insert",     "PSI_TRAFFIC_sums_delete",     "PSI_TRAFFIC_sums_update",
    "PSI_TESTS_sums_insert",       "PSI_TESTS_sums_delete",       "PSI_TESTS_sums_end",
    "PSI_TESTS_sums_update",       "PSI_TEST_DEVICES_sums_insert", "PSI_TEST_DEVICES_sums_delete",
    "PSI_TEST_DEVICES_sums_update",
};

} // namespace

namespace TrafficSums {

QStringList schema()
{
    const QString oldEnd = windowEnd(QStringLiteral("OLD"));
    const QString newEnd = windowEnd(QStringLiteral("NEW"));
    // Only the end of a run moved (a phase is closed): just the devices heard
    // between the old and the new end are summed again.
    const QString movedBetween = QStringLiteral("EXISTS (SELECT 1 FROM PSI_TRAFFIC q "
                                                "WHERE q.id_dev = PSI_TEST_DEVICES.ID_DEV "
                                                "AND q.dt > min(%1, %2) AND q.dt <= max(%1, %2))")
                                     .arg(oldEnd, newEnd);
    return {
        QString::fromLatin1(Table),
        QString::fromLatin1(EventsTable),
        QString::fromLatin1(PruningTable),
        QString::fromLatin1(PrunedTable),
        trigger("PSI_TRAFFIC_sums_insert", "INSERT ON PSI_TRAFFIC", addRow(QStringLiteral("NEW"))),
        // Deleted or changed traffic cannot be taken out of a maximum: those
        // sums are recounted from the rows when read.
        trigger("PSI_TRAFFIC_sums_delete",
                "DELETE ON PSI_TRAFFIC WHEN NOT EXISTS (SELECT 1 FROM PSI_TRAFFIC_PRUNING)",
                markDirty(QStringLiteral("OLD"))),
        trigger("PSI_TRAFFIC_sums_update", "UPDATE ON PSI_TRAFFIC",
                markDirty(QStringLiteral("OLD")) + QStringLiteral("; ") + addRow(QStringLiteral("NEW"))),
        trigger("PSI_TESTS_sums_insert", "INSERT ON PSI_TESTS",
                sumStored(QStringLiteral("t.id = NEW.id"), QStringLiteral("1"))),
        trigger("PSI_TESTS_sums_delete", "DELETE ON PSI_TESTS",
                forget(QStringLiteral("run = OLD.id")) + QStringLiteral("; DELETE FROM PSI_TRAFFIC_PRUNED WHERE run = OLD.id")),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS PSI_TESTS_sums_end AFTER UPDATE OF id, idstock, dtstart, dtend "
                       "ON PSI_TESTS WHEN NEW.id = OLD.id AND NEW.idstock IS OLD.idstock "
                       "AND NEW.dtstart IS OLD.dtstart AND OLD.id NOT IN (SELECT run FROM PSI_TRAFFIC_PRUNED) "
                       "BEGIN %1; %2; END")
            .arg(forget(QStringLiteral("run = NEW.id AND id_dev IN (SELECT ID_DEV FROM PSI_TEST_DEVICES "
                                       "WHERE ID_STOCK = NEW.idstock AND %1)")
                            .arg(movedBetween)),
                 sumStored(QStringLiteral("t.id = NEW.id"), movedBetween)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS PSI_TESTS_sums_update AFTER UPDATE OF id, idstock, dtstart, dtend "
                       "ON PSI_TESTS WHEN NOT (NEW.id = OLD.id AND NEW.idstock IS OLD.idstock "
                       "AND NEW.dtstart IS OLD.dtstart) AND OLD.id NOT IN (SELECT run FROM PSI_TRAFFIC_PRUNED) "
                       "BEGIN %1; %2; END")
            .arg(forget(QStringLiteral("run = OLD.id")), sumStored(QStringLiteral("t.id = NEW.id"), QStringLiteral("1"))),
        trigger("PSI_TEST_DEVICES_sums_insert", "INSERT ON PSI_TEST_DEVICES", resumDevice(QStringLiteral("NEW"))),
        trigger("PSI_TEST_DEVICES_sums_delete", "DELETE ON PSI_TEST_DEVICES", resumDevice(QStringLiteral("OLD"))),
        trigger("PSI_TEST_DEVICES_sums_update", "UPDATE OF ID_STOCK, ID_DEV ON PSI_TEST_DEVICES",
                resumDevice(QStringLiteral("OLD")) + QStringLiteral("; ") + resumDevice(QStringLiteral("NEW"))),
    };
}

QStringList dropTriggers()
{
    QStringList list;
    for (const char* name : TriggerNames)
        list << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(name));
    return list;
}

QString fillAll()
{
    return sumOnly(QStringLiteral("1"), QStringLiteral("1"));
}

QString fillEvents()
{
    return countStoredEvents(QStringLiteral("1"), QStringLiteral("1"));
}

QStringList recount()
{
    const QString runs = QStringLiteral("t.id = :run");
    const QString devices = QStringLiteral("PSI_TEST_DEVICES.ID_DEV = :dev");
    return {QStringLiteral("DELETE FROM PSI_TRAFFIC_SUMS WHERE run = :run AND id_dev = :dev"),
            QStringLiteral("DELETE FROM PSI_TRAFFIC_EVENTS WHERE run = :run AND id_dev = :dev"),
            sumOnly(runs, devices), countStoredEvents(runs, devices)};
}

QString runsOfDevice()
{
    // The same rule as a row trigger's: the runs of the stocks that place the device.
    return QStringLiteral("SELECT t.id, t.dtstart, %1 FROM PSI_TESTS t "
                          "WHERE t.idstock IN (SELECT ID_STOCK FROM PSI_TEST_DEVICES WHERE ID_DEV = ?1)")
        .arg(windowEnd(QStringLiteral("t")));
}

QString mergeSums()
{
    return QStringLiteral("INSERT INTO PSI_TRAFFIC_SUMS(%1) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                          "?13, ?14, ?15, ?16, ?17, ?18, ?19) %2")
        .arg(QLatin1String(Columns), QLatin1String(Merge));
}

QString mergeEvents()
{
    return QStringLiteral("INSERT INTO PSI_TRAFFIC_EVENTS(run, id_dev, event, n) VALUES(?1, ?2, ?3, ?4) %1")
        .arg(QLatin1String(EventsMerge));
}

} // namespace TrafficSums
