#include "storage/sqlite/sqlitefunctions.h"

#include <QHash>

namespace {

// Every statement is one WITH chain: first the rack positions it reports on,
// devices(pos, stock, id_dev, row, col), then the shared steps below, then its
// own SELECT. Only deleted stocks are left out.

constexpr const char* DevicesOfStock = R"(
WITH devices AS MATERIALIZED (
  SELECT rowid AS pos, ID_STOCK AS stock, ID_DEV AS id_dev, row, col
  FROM PSI_TEST_DEVICES
  WHERE ID_STOCK = CAST(:arg AS INTEGER) AND EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = PSI_TEST_DEVICES.ID_STOCK)),)";

constexpr const char* DevicesById = R"(
WITH devices AS MATERIALIZED (
  SELECT rowid AS pos, ID_STOCK AS stock, ID_DEV AS id_dev, row, col
  FROM PSI_TEST_DEVICES
  WHERE ID_DEV = CAST(:arg AS TEXT) AND EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = PSI_TEST_DEVICES.ID_STOCK)),)";

constexpr const char* DevicesByZn = R"(
WITH devices AS MATERIALIZED (
  SELECT rowid AS pos, ID_STOCK AS stock, ID_DEV AS id_dev, row, col
  FROM PSI_TEST_DEVICES
  WHERE ID_DEV IN (SELECT id FROM PSI_ZNOMERA WHERE zn = CAST(:arg AS TEXT))
    AND EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = PSI_TEST_DEVICES.ID_STOCK)),)";

constexpr const char* AllDevices = R"(
WITH devices AS MATERIALIZED (
  SELECT rowid AS pos, ID_STOCK AS stock, ID_DEV AS id_dev, row, col
  FROM PSI_TEST_DEVICES
  WHERE EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = PSI_TEST_DEVICES.ID_STOCK)),)";

// The result rules, shared by every function:
//  runs     the latest run of each phase type of each stock; an open run lasts
//           until now; its length in milliseconds and its flood limit
//           (flood_event_count per started hour of the window).
//  devruns  every occupied position with every run of its stock.
//  summed   the device's sums in the run, kept in PSI_TRAFFIC_SUMS as traffic is
//           recorded. They are recounted from the rows where they may be off:
//           traffic deleted or changed since, or rows of an open run stamped
//           after now (a clock set back).
//  recounted one walk along the (id_dev, dt) index per such device and run.
//           SQLite has no LATERAL join, so the walk's sums travel in one JSON
//           array; the first and last counters come from the two ends.
//  unpacked the sums of every device and run, from either source.
//  flooding the non-zero event codes of a run above its flood limit. Only a run
//           with more non-zero events than the limit can hold one. The counts
//           per code are kept in PSI_TRAFFIC_EVENTS; runs being recounted count
//           their rows.
//  figures  the figures of each device and run.
//  results  the result code: 2 flooding, 1 within every threshold, 0 otherwise.
//  phases   the four result codes of each position, NULL where no run exists.
//  events   every event code with its count per device and run: the kept
//           counts, code 0 being the messages without an event (a missing
//           code counts as 0), or the rows of a run being recounted.
constexpr const char* ResultRules = R"(
criteria AS (
  SELECT coalesce((SELECT value FROM PSI_Criteria WHERE name = 'min_messages'), 1) AS min_messages,
         coalesce((SELECT value FROM PSI_Criteria WHERE name = 'min_delivery_percent'), 90) AS min_delivery_percent,
         coalesce((SELECT value FROM PSI_Criteria WHERE name = 'min_valid_percent'), 80) AS min_valid_percent,
         coalesce((SELECT value FROM PSI_Criteria WHERE name = 'flood_event_count'), 100) AS flood_event_count),
latest AS (
  SELECT id AS run, idstock AS stock, test_type, dtstart, coalesce(dtend, '') = '' AS open,
         coalesce(nullif(dtend, ''), strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')) AS dtend
  FROM (SELECT id, idstock, test_type, dtstart, dtend,
               row_number() OVER (PARTITION BY idstock, test_type ORDER BY dtstart DESC, id DESC) AS newest
        FROM PSI_TESTS
        WHERE idstock IN (SELECT stock FROM devices) AND test_type BETWEEN 1 AND 4)
  WHERE newest = 1),
timed AS (
  SELECT run, stock, test_type, dtstart, open, dtend,
         max(0, coalesce(CAST(round((julianday(dtend) - julianday(dtstart)) * 86400000) AS INTEGER), 0)) AS ms
  FROM latest),
runs AS MATERIALIZED (
  SELECT run, stock, test_type, dtstart, open, dtend, ms,
         (SELECT flood_event_count FROM criteria) * max(1, (ms + 3599999) / 3600000) AS flood_limit
  FROM timed),
devruns AS (
  SELECT d.rowid AS pos, d.ID_STOCK AS stock, d.ID_DEV AS id_dev, d.row, d.col,
         r.run, r.open, r.test_type, r.dtstart, r.dtend, r.ms, r.flood_limit
  FROM runs r CROSS JOIN PSI_TEST_DEVICES d ON d.ID_STOCK = r.stock
  -- The + keeps the position list a filter: looked up per stock, not per listed position.
  WHERE +d.rowid IN (SELECT pos FROM devices) AND d.ID_DEV <> ''),
summed AS MATERIALIZED (
  SELECT dr.*, ts.n, ts.nvalid, ts.cmax, ts.cmin, ts.gsum, ts.gn, ts.ssum, ts.sn, ts.pmax, ts.pmin, ts.nevents,
         ts.first_cnt, ts.last_cnt,
         coalesce(ts.dirty = 1 OR (dr.open AND ts.last_dt > dr.dtend), 0) AS recount
  FROM devruns dr LEFT OUTER JOIN PSI_TRAFFIC_SUMS ts ON ts.run = dr.run AND ts.id_dev = dr.id_dev),
recounted AS MATERIALIZED (
  SELECT dr.*,
    (SELECT json_array(count(*),
                       count(CASE WHEN p.valid = 1 THEN 1 END),
                       max(p.cnt), min(p.cnt),
                       sum(CASE WHEN p.gsm BETWEEN 0 AND 31 THEN p.gsm END),
                       count(CASE WHEN p.gsm BETWEEN 0 AND 31 THEN 1 END),
                       sum(CASE WHEN p.valid = 1 THEN p.sats END),
                       count(CASE WHEN p.valid = 1 THEN p.sats END),
                       max(p.power), min(p.power),
                       count(CASE WHEN p.event <> 0 THEN 1 END))
     FROM PSI_TRAFFIC p
     WHERE p.id_dev = dr.id_dev AND p.dt >= dr.dtstart AND p.dt <= dr.dtend) AS sums,
    (SELECT p.cnt FROM PSI_TRAFFIC p
     WHERE p.id_dev = dr.id_dev AND p.dt >= dr.dtstart AND p.dt <= dr.dtend
     ORDER BY p.dt, p.id LIMIT 1) AS cfirst,
    (SELECT p.cnt FROM PSI_TRAFFIC p
     WHERE p.id_dev = dr.id_dev AND p.dt >= dr.dtstart AND p.dt <= dr.dtend
     ORDER BY p.dt DESC, p.id DESC LIMIT 1) AS clast
  FROM summed dr
  WHERE dr.recount),
unpacked AS MATERIALIZED (
  SELECT pos, stock, id_dev, row, col, run, recount, test_type, dtstart, dtend, ms, flood_limit,
         first_cnt AS cfirst, last_cnt AS clast,
         coalesce(n, 0) AS received, coalesce(nvalid, 0) AS nvalid, cmax, cmin, gsum, coalesce(gn, 0) AS gn,
         ssum, coalesce(sn, 0) AS sn, pmax, pmin, coalesce(nevents, 0) AS nevents
  FROM summed
  WHERE NOT recount
  UNION ALL
  SELECT pos, stock, id_dev, row, col, run, recount, test_type, dtstart, dtend, ms, flood_limit, cfirst, clast,
         json_extract(sums, '$[0]'), json_extract(sums, '$[1]'), json_extract(sums, '$[2]'),
         json_extract(sums, '$[3]'), json_extract(sums, '$[4]'), json_extract(sums, '$[5]'),
         json_extract(sums, '$[6]'), json_extract(sums, '$[7]'), json_extract(sums, '$[8]'),
         json_extract(sums, '$[9]'), json_extract(sums, '$[10]')
  FROM recounted),
flooding AS (
  SELECT u.pos, u.stock, u.id_dev, u.row, u.col, u.test_type, k.event, k.n
  FROM unpacked u CROSS JOIN PSI_TRAFFIC_EVENTS k ON k.run = u.run AND k.id_dev = u.id_dev
  WHERE NOT u.recount AND u.nevents > u.flood_limit AND k.n > u.flood_limit
  UNION ALL
  SELECT u.pos, u.stock, u.id_dev, u.row, u.col, u.test_type, p.event, count(*) AS n
  FROM unpacked u JOIN PSI_TRAFFIC p ON p.id_dev = u.id_dev AND p.dt >= u.dtstart AND p.dt <= u.dtend
  WHERE u.recount AND u.nevents > u.flood_limit AND p.event <> 0
  GROUP BY u.pos, u.stock, u.id_dev, u.row, u.col, u.test_type, p.event, u.flood_limit
  HAVING count(*) > u.flood_limit),
figures AS (
  SELECT pos, stock, id_dev, row, col, test_type,
         received AS missages_count,
         -- Counters that restart inside the run say nothing about what was lost.
         CASE WHEN cmax > cmin AND cfirst = cmin AND clast = cmax THEN max(cmax - cmin + 1, received)
              ELSE received END AS all_mess,
         nvalid,
         CASE WHEN received > 0 THEN nvalid * 100.0 / received ELSE 0.0 END AS valid_percent,
         CASE WHEN gn > 0 THEN CAST(round(gsum * 1.0 / gn) AS INTEGER) ELSE 0 END AS gsm_level,
         CASE WHEN sn > 0 THEN CAST(round(ssum * 1.0 / sn) AS INTEGER) ELSE 0 END AS sats,
         coalesce(pmax - pmin, 0.0) AS power_diff,
         ms / 60000 AS test_time,
         CASE WHEN nevents > flood_limit THEN
             EXISTS (SELECT 1 FROM flooding fl WHERE fl.pos = u.pos AND fl.test_type = u.test_type)
              ELSE 0 END AS floods
  FROM unpacked u),
results AS (
  SELECT f.pos, f.stock, f.test_type,
         CASE WHEN f.floods THEN 2
              -- Compared as products, so that a value on the boundary is exact.
              WHEN f.missages_count >= c.min_messages AND f.all_mess > 0
                   AND f.missages_count * 100 >= c.min_delivery_percent * f.all_mess
                   AND f.nvalid * 100 >= c.min_valid_percent * f.missages_count THEN 1
              ELSE 0 END AS result
  FROM figures f CROSS JOIN criteria c),
phases AS MATERIALIZED (
  SELECT pos,
         max(CASE WHEN test_type = 1 THEN result END) AS r1,
         max(CASE WHEN test_type = 2 THEN result END) AS r2,
         max(CASE WHEN test_type = 3 THEN result END) AS r3,
         max(CASE WHEN test_type = 4 THEN result END) AS r4
  FROM results
  GROUP BY pos),
events AS (
  SELECT s.pos, s.stock, s.id_dev, s.row, s.col, s.test_type, k.event, k.n
  FROM summed s CROSS JOIN PSI_TRAFFIC_EVENTS k ON k.run = s.run AND k.id_dev = s.id_dev
  WHERE NOT s.recount
  UNION ALL
  SELECT s.pos, s.stock, s.id_dev, s.row, s.col, s.test_type, 0, s.n - s.nevents
  FROM summed s
  WHERE NOT s.recount AND s.n > s.nevents
  UNION ALL
  SELECT dr.pos, dr.stock, dr.id_dev, dr.row, dr.col, dr.test_type, p.event, count(*) AS n
  FROM summed dr JOIN PSI_TRAFFIC p ON p.id_dev = dr.id_dev AND p.dt >= dr.dtstart AND p.dt <= dr.dtend
  WHERE dr.recount
  GROUP BY dr.pos, dr.stock, dr.id_dev, dr.row, dr.col, dr.test_type, p.event))";

// Every position with its four results, gathered in one pass over the
// positions and the results (a join would scan the results per position).
constexpr const char* DeviceReport = R"(
SELECT g.row AS Row, g.col AS Col,
       (SELECT zn FROM PSI_ZNOMERA WHERE id = g.id_dev) AS zn,
       g.id_dev AS id_dev,
       g.r1 AS resultNU, g.r2 AS resultLO, g.r3 AS resultHI, g.r4 AS resultKP
FROM (SELECT u.pos, max(u.row) AS row, max(u.col) AS col, max(u.id_dev) AS id_dev,
             coalesce(max(CASE WHEN u.test_type = 1 THEN u.result END), -1) AS r1,
             coalesce(max(CASE WHEN u.test_type = 2 THEN u.result END), -1) AS r2,
             coalesce(max(CASE WHEN u.test_type = 3 THEN u.result END), -1) AS r3,
             coalesce(max(CASE WHEN u.test_type = 4 THEN u.result END), -1) AS r4
      FROM (SELECT pos, row, col, id_dev, NULL AS test_type, NULL AS result FROM devices
            UNION ALL
            SELECT pos, NULL, NULL, NULL, test_type, result FROM results) u
      GROUP BY u.pos) g
ORDER BY g.row, g.col, g.pos)";

constexpr const char* TestsDetails = R"(
SELECT (SELECT zn FROM PSI_ZNOMERA WHERE id = f.id_dev) AS ZN,
       f.id_dev AS id,
       f.test_type AS testid,
       f.gsm_level, f.sats, f.missages_count, f.all_mess, f.test_time, f.power_diff, f.valid_percent
FROM figures f
ORDER BY f.row, f.col, f.pos, f.test_type)";

constexpr const char* FloodDevices = R"(
SELECT (SELECT zn FROM PSI_ZNOMERA WHERE id = fl.id_dev) AS Zn,
       fl.id_dev AS ID,
       (SELECT name FROM PSI_TestTypes WHERE id = fl.test_type) AS test,
       fl.event AS A_EVENT,
       fl.n AS A_COUNT
FROM flooding fl
ORDER BY fl.row, fl.col, fl.pos, fl.test_type, fl.event)";

constexpr const char* TestsByZn = R"(
SELECT m.name AS model, d.id_dev AS dev_id, s.dt AS dts, CAST(d.stock AS TEXT) AS stk,
       coalesce(ph.r1, -1) AS rNU, coalesce(ph.r2, -1) AS rLo,
       coalesce(ph.r3, -1) AS rHi, coalesce(ph.r4, -1) AS rKP
FROM devices d JOIN PSI_stock s ON s.id = d.stock LEFT OUTER JOIN models m ON m.id = s.model
     LEFT OUTER JOIN phases ph ON ph.pos = d.pos
ORDER BY d.stock, d.row, d.col, d.pos)";

constexpr const char* TestsById = R"(
SELECT m.name AS model, (SELECT zn FROM PSI_ZNOMERA WHERE id = d.id_dev) AS zn, s.dt AS dts,
       CAST(d.stock AS TEXT) AS stk,
       coalesce(ph.r1, -1) AS rNU, coalesce(ph.r2, -1) AS rLo,
       coalesce(ph.r3, -1) AS rHi, coalesce(ph.r4, -1) AS rKP
FROM devices d JOIN PSI_stock s ON s.id = d.stock LEFT OUTER JOIN models m ON m.id = s.model
     LEFT OUTER JOIN phases ph ON ph.pos = d.pos
ORDER BY d.stock, d.row, d.col, d.pos)";

constexpr const char* DetailsByZn = R"(
SELECT m.name AS model, f.id_dev AS dev_id, CAST(f.stock AS TEXT) AS stk, t.name AS tname,
       CAST(f.gsm_level AS TEXT) AS gsm, CAST(f.sats AS TEXT) AS sats,
       CAST(f.missages_count AS TEXT) AS vmes, CAST(f.all_mess AS TEXT) AS allmes,
       CAST(f.test_time AS TEXT) AS tt, f.power_diff AS dif, f.valid_percent AS vp
FROM figures f JOIN PSI_stock s ON s.id = f.stock LEFT OUTER JOIN models m ON m.id = s.model
     LEFT OUTER JOIN PSI_TestTypes t ON t.id = f.test_type
ORDER BY f.stock, f.row, f.col, f.pos, f.test_type)";

constexpr const char* DetailsById = R"(
SELECT m.name AS model, (SELECT zn FROM PSI_ZNOMERA WHERE id = f.id_dev) AS zn,
       CAST(f.stock AS TEXT) AS stk, t.name AS tname,
       CAST(f.gsm_level AS TEXT) AS gsm, CAST(f.sats AS TEXT) AS sats,
       CAST(f.missages_count AS TEXT) AS vmes, CAST(f.all_mess AS TEXT) AS allmes,
       CAST(f.test_time AS TEXT) AS tt, f.power_diff AS dif, f.valid_percent AS vp
FROM figures f JOIN PSI_stock s ON s.id = f.stock LEFT OUTER JOIN models m ON m.id = s.model
     LEFT OUTER JOIN PSI_TestTypes t ON t.id = f.test_type
ORDER BY f.stock, f.row, f.col, f.pos, f.test_type)";

constexpr const char* EventsByZn = R"(
SELECT m.name AS model, e.id_dev AS id, e.stock AS stk, t.name AS test, e.event AS ev, e.n AS cnt
FROM events e JOIN PSI_stock s ON s.id = e.stock LEFT OUTER JOIN models m ON m.id = s.model
     LEFT OUTER JOIN PSI_TestTypes t ON t.id = e.test_type
ORDER BY e.stock, e.row, e.col, e.pos, e.test_type, e.event)";

constexpr const char* EventsById = R"(
SELECT m.name AS model, (SELECT zn FROM PSI_ZNOMERA WHERE id = e.id_dev) AS zn, e.stock AS stk,
       t.name AS test, e.event AS ev, e.n AS cnt
FROM events e JOIN PSI_stock s ON s.id = e.stock LEFT OUTER JOIN models m ON m.id = s.model
     LEFT OUTER JOIN PSI_TestTypes t ON t.id = e.test_type
ORDER BY e.stock, e.row, e.col, e.pos, e.test_type, e.event)";

// A position counts once it has run in a phase: bad when any result is 0 or 2,
// good when none is and at least one is 1.
constexpr const char* TestsByModel = R"(,
verdicts AS (
  SELECT pos, stock, max(result IN (0, 2)) AS bad, max(result = 1) AS passed
  FROM results
  GROUP BY pos, stock)
SELECT m.name AS model, count(*) AS all_d,
       sum(v.bad = 0 AND v.passed = 1) AS good, sum(v.bad) AS bad
FROM verdicts v JOIN PSI_stock s ON s.id = v.stock LEFT OUTER JOIN models m ON m.id = s.model
GROUP BY s.model
ORDER BY m.name)";

// tested: every position with a verdict, numbered per device in the order of
// its stocks' dates, so that the first is the device's first pass.
constexpr const char* YieldSelect = R"(,
verdicts AS (
  SELECT pos, stock, max(result IN (0, 2)) AS bad, max(result = 1) AS passed
  FROM results
  GROUP BY pos, stock),
tested AS (
  SELECT v.stock, s.model, substr(s.dt, 1, 10) AS day, v.bad, v.bad = 0 AND v.passed = 1 AS good,
         row_number() OVER (PARTITION BY d.id_dev ORDER BY s.dt, v.stock, v.pos) AS pass
  FROM verdicts v JOIN devices d ON d.pos = v.pos JOIN PSI_stock s ON s.id = v.stock),
period AS (
  SELECT * FROM tested
  WHERE day BETWEEN coalesce(CAST(:from AS TEXT), '') AND coalesce(CAST(:to AS TEXT), '9999-12-31'))
SELECT m.name AS model, count(*) AS all_d, sum(p.good) AS good, sum(p.bad) AS bad,
       sum(p.pass = 1) AS first_d, sum(p.pass = 1 AND p.good) AS first_good,
       CASE WHEN sum(p.pass = 1) > 0
            THEN round(sum(p.pass = 1 AND p.good) * 100.0 / sum(p.pass = 1), 1) END AS yield
FROM period p LEFT OUTER JOIN models m ON m.id = p.model
GROUP BY p.model
ORDER BY m.name)";

// Each function's devices, as its `:arg` chooses them (TableFunctions::argument),
// and its own SELECT after the shared steps.
struct OwnSelect
{
    const char* name;
    const char* devices;
    const char* select;
};

constexpr OwnSelect OwnSelects[] = {
    {"PSI_DeviceReport", DevicesOfStock, DeviceReport},
    {"PSI_Tests_Details", DevicesOfStock, TestsDetails},
    {"PSI_GetFlood_Devices", DevicesOfStock, FloodDevices},
    {"TestsByZN", DevicesByZn, TestsByZn},
    {"DetailsByZN", DevicesByZn, DetailsByZn},
    {"EventsByZN", DevicesByZn, EventsByZn},
    {"TestsByID", DevicesById, TestsById},
    {"DetailsByID", DevicesById, DetailsById},
    {"EventsByID", DevicesById, EventsById},
    {"GetTestsByModel", AllDevices, TestsByModel},
};

QHash<QString, QString> statements()
{
    QHash<QString, QString> all;
    for (const OwnSelect& own : OwnSelects) {
        const QString name = QString::fromLatin1(own.name);
        all.insert(name.toLower(), QString::fromUtf8(own.devices)
                                       + QString::fromUtf8(ResultRules) + QString::fromUtf8(own.select));
    }
    return all;
}

} // namespace

namespace SqliteFunctions {

QString select(const QString& name)
{
    static const QHash<QString, QString> all = statements();
    return all.value(name.toLower());
}

QString modelYieldSelect()
{
    static const QString statement =
        QString::fromUtf8(AllDevices) + QString::fromUtf8(ResultRules) + QString::fromUtf8(YieldSelect);
    return statement;
}

} // namespace SqliteFunctions
