/*
 * Holds, as raw SQL text, the PostgreSQL functions the workstation calls, and hands them out as
 * one ordered list along with the SELECT text that calls a table function. Procedures write
 * stocks, rack places, runs, serial numbers and models. Rules are layered helpers over arrays of
 * rack places: psi_criteria feeds psi_devruns, which feeds psi_kept, then psi_figures and
 * psi_event_counts, and finally psi_phases, psi_events and psi_floods. TableFunctions turn those
 * into report rows ordered by row, column and place, or into counts per model. The strings take
 * effect only once they are executed against the server.
 */
#include "storage/postgres/pgfunctions.h"

namespace {

// The writes of the workstation. Positional parameters keep the bodies clear of
// the column names the parameters share.
constexpr const char* Procedures[] = {
    R"(CREATE OR REPLACE FUNCTION PSI_AddNewStock(model integer, rows integer, cols integer) RETURNS bigint
LANGUAGE plpgsql AS $$
DECLARE
  newid bigint;
BEGIN
  INSERT INTO PSI_stock(model, dt, rows, cols) VALUES ($1, localtimestamp(3), $2, $3) RETURNING id INTO newid;
  -- The stock this session added last; rolled back with the insert.
  PERFORM set_config('orvek.last_stock', newid::text, false);
  RETURN newid;
END $$)",
    R"(CREATE OR REPLACE FUNCTION PSI_NewStockID() RETURNS bigint
LANGUAGE sql VOLATILE AS $$
  SELECT coalesce(nullif(current_setting('orvek.last_stock', true), ''), '0')::bigint
$$)",
    R"(CREATE OR REPLACE FUNCTION ADD_DEVICE_TO_TEST(stock integer, id_dev text, "row" integer, col integer)
RETURNS integer
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = $1) THEN
    RAISE EXCEPTION 'Выборка % не найдена', $1;
  END IF;
  INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES ($1, $2, $3, $4);
  RETURN 0;
END $$)",
    R"(CREATE OR REPLACE FUNCTION PSI_NEWTEST(test_type integer, stock bigint) RETURNS integer
LANGUAGE sql AS $$
  INSERT INTO PSI_TESTS(idstock, test_type, dtstart) VALUES ($2, $1, localtimestamp(3));
  SELECT 0;
$$)",
    // Only the latest open run of that type: earlier runs keep their end.
    R"(CREATE OR REPLACE FUNCTION PSI_CloseTest(id integer, stock bigint) RETURNS integer
LANGUAGE sql AS $$
  UPDATE PSI_TESTS SET dtend = localtimestamp(3)
  WHERE PSI_TESTS.id = (SELECT t.id FROM PSI_TESTS t
                        WHERE t.idstock = $2 AND t.test_type = $1 AND t.dtend IS NULL
                        ORDER BY t.dtstart DESC NULLS LAST, t.id DESC LIMIT 1);
  SELECT 0;
$$)",
    R"(CREATE OR REPLACE FUNCTION PSI_DelStock(stock integer) RETURNS integer
LANGUAGE sql AS $$
  DELETE FROM PSI_TEST_DEVICES WHERE ID_STOCK = $1;
  DELETE FROM PSI_TESTS WHERE idstock = $1;
  DELETE FROM PSI_stock WHERE PSI_stock.id = $1;
  SELECT 0;
$$)",
    R"(CREATE OR REPLACE FUNCTION AddZNomer(id text, zn text) RETURNS integer
LANGUAGE sql AS $$
  INSERT INTO PSI_ZNOMERA(id, zn) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET zn = excluded.zn;
  SELECT 0;
$$)",
    R"(CREATE OR REPLACE FUNCTION AddModel(name text) RETURNS integer
LANGUAGE sql AS $$
  INSERT INTO models(name) VALUES ($1) RETURNING id;
$$)",
};

// The result rules, as helpers over a list of rack places (PSI_TEST_DEVICES.pos):
//  psi_criteria   the thresholds of PSI_Criteria, defaults where a row is missing.
//  psi_devruns    every occupied place with the latest run of each phase type of
//                 its stock; an open run lasts until now; the window's length in
//                 milliseconds and its flood limit (flood_event_count per
//                 started hour of the window).
//  psi_kept       the kept sums (PgTrafficSums) of each place and run, and
//                 whether they are to be recounted from the traffic.
//  psi_figures    the figures and the result code of each place and run, from
//                 the kept sums or the place's traffic in the window.
//  psi_event_counts every event code with its count per place and run, kept
//                 in PSI_TRAFFIC_EVENTS or counted from the traffic.
//  psi_phases     the four result codes of each place, NULL where no run exists.
//  psi_events     every event code with its count per place and run.
//  psi_floods     the non-zero event codes above the run's flood limit.
//  psi_*_positions  the places a table function reports on; deleted stocks are left out.
constexpr const char* Rules[] = {
    R"(CREATE OR REPLACE FUNCTION psi_criteria()
RETURNS TABLE(min_messages double precision, min_delivery_percent double precision,
              min_valid_percent double precision, flood_event_count double precision)
LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT value FROM PSI_Criteria WHERE name = 'min_messages'), 1),
         coalesce((SELECT value FROM PSI_Criteria WHERE name = 'min_delivery_percent'), 90),
         coalesce((SELECT value FROM PSI_Criteria WHERE name = 'min_valid_percent'), 80),
         coalesce((SELECT value FROM PSI_Criteria WHERE name = 'flood_event_count'), 100)
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_devruns(positions bigint[])
RETURNS TABLE(pos bigint, stock bigint, id_dev text, "row" integer, col integer, run bigint, test_type integer,
              dtstart timestamp, dtend timestamp, ms bigint, flood_limit double precision)
LANGUAGE sql STABLE AS $$
  WITH runs AS (
    SELECT DISTINCT ON (t.idstock, t.test_type) t.id AS run, t.idstock AS stock, t.test_type, t.dtstart,
           coalesce(t.dtend, localtimestamp(3)) AS dtend
    FROM PSI_TESTS t
    WHERE t.idstock IN (SELECT d.ID_STOCK FROM PSI_TEST_DEVICES d WHERE d.pos = ANY ($1))
      AND t.test_type BETWEEN 1 AND 4
    ORDER BY t.idstock, t.test_type, t.dtstart DESC NULLS LAST, t.id DESC),
  timed AS (
    SELECT r.*, greatest(0, coalesce(round(extract(epoch FROM (r.dtend - r.dtstart)) * 1000), 0))::bigint AS ms
    FROM runs r)
  SELECT d.pos, d.ID_STOCK, d.ID_DEV, d.row, d.col, r.run, r.test_type, r.dtstart, r.dtend, r.ms,
         c.flood_event_count * greatest(1, (r.ms + 3599999) / 3600000)
  FROM timed r JOIN PSI_TEST_DEVICES d ON d.ID_STOCK = r.stock CROSS JOIN psi_criteria() c
  WHERE d.pos = ANY ($1) AND d.ID_DEV <> ''
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_kept(positions bigint[])
RETURNS TABLE(pos bigint, stock bigint, id_dev text, "row" integer, col integer, run bigint, test_type integer,
              dtstart timestamp, dtend timestamp, ms bigint, flood_limit double precision,
              n bigint, nv bigint, cnt_max bigint, cnt_min bigint, gsum bigint, gn bigint, ssum bigint, sn bigint,
              pmax double precision, pmin double precision, nevents bigint, first_cnt integer, last_cnt integer,
              recount boolean)
LANGUAGE sql STABLE AS $$
  -- The kept sums of each place and run, to be recounted from the rows where they
  -- may be off: traffic deleted or changed since, or rows of an open run stamped after now.
  SELECT dr.*, k.n, k.nv, k.cnt_max, k.cnt_min, k.gsum, k.gn, k.ssum, k.sn, k.pmax, k.pmin, k.nevents,
         k.first_cnt, k.last_cnt, coalesce(k.dirty OR (t.dtend IS NULL AND k.last_dt > dr.dtend), false)
  FROM psi_devruns($1) dr JOIN PSI_TESTS t ON t.id = dr.run
       LEFT OUTER JOIN PSI_TRAFFIC_SUMS k ON k.run = dr.run AND k.id_dev = dr.id_dev
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_figures(positions bigint[])
RETURNS TABLE(pos bigint, stock bigint, id_dev text, "row" integer, col integer, test_type integer,
              missages_count bigint, all_mess bigint, nvalid bigint, valid_percent double precision,
              gsm_level integer, sats integer, power_diff double precision, test_time bigint,
              floods boolean, result integer)
LANGUAGE sql STABLE AS $$
  WITH kept AS (SELECT * FROM psi_kept($1)),
  summed AS (
    SELECT k.pos, k.stock, k.id_dev, k.row, k.col, k.run, k.recount, k.test_type, k.dtstart, k.dtend, k.ms,
           k.flood_limit,
           CASE WHEN k.recount THEN r.n ELSE coalesce(k.n, 0) END AS n,
           CASE WHEN k.recount THEN r.nv ELSE coalesce(k.nv, 0) END AS nv,
           CASE WHEN k.recount THEN r.cmax ELSE k.cnt_max END AS cmax,
           CASE WHEN k.recount THEN r.cmin ELSE k.cnt_min END AS cmin,
           CASE WHEN k.recount THEN r.gsum ELSE k.gsum END AS gsum,
           CASE WHEN k.recount THEN r.gn ELSE coalesce(k.gn, 0) END AS gn,
           CASE WHEN k.recount THEN r.ssum ELSE k.ssum END AS ssum,
           CASE WHEN k.recount THEN r.sn ELSE coalesce(k.sn, 0) END AS sn,
           CASE WHEN k.recount THEN r.pmax ELSE k.pmax END AS pmax,
           CASE WHEN k.recount THEN r.pmin ELSE k.pmin END AS pmin,
           CASE WHEN k.recount THEN r.nevents ELSE coalesce(k.nevents, 0) END AS nevents,
           CASE WHEN k.recount THEN r.cfirst ELSE k.first_cnt END AS cfirst,
           CASE WHEN k.recount THEN r.clast ELSE k.last_cnt END AS clast
    FROM kept k LEFT JOIN LATERAL (
      SELECT count(*) AS n,
             count(*) FILTER (WHERE p.valid = 1) AS nv,
             max(p.cnt)::bigint AS cmax, min(p.cnt)::bigint AS cmin,
             sum(p.gsm) FILTER (WHERE p.gsm BETWEEN 0 AND 31) AS gsum,
             count(*) FILTER (WHERE p.gsm BETWEEN 0 AND 31) AS gn,
             sum(p.sats) FILTER (WHERE p.valid = 1) AS ssum,
             count(p.sats) FILTER (WHERE p.valid = 1) AS sn,
             max(p.power) AS pmax, min(p.power) AS pmin,
             count(*) FILTER (WHERE p.event <> 0) AS nevents,
             (array_agg(p.cnt ORDER BY p.dt, p.id))[1] AS cfirst,
             (array_agg(p.cnt ORDER BY p.dt DESC, p.id DESC))[1] AS clast
      FROM PSI_TRAFFIC p
      WHERE k.recount AND p.id_dev = k.id_dev AND p.dt >= k.dtstart AND p.dt <= k.dtend) r ON true),
  figures AS (
    SELECT su.pos, su.stock, su.id_dev, su.row, su.col, su.test_type, su.flood_limit,
           su.n AS missages_count,
           -- Counters that restart inside the run say nothing about what was lost.
           CASE WHEN su.cmax > su.cmin AND su.cfirst = su.cmin AND su.clast = su.cmax
                THEN greatest(su.cmax - su.cmin + 1, su.n) ELSE su.n END AS all_mess,
           su.nv AS nvalid,
           CASE WHEN su.n > 0 THEN su.nv * 100.0::double precision / su.n ELSE 0.0::double precision END
             AS valid_percent,
           -- numeric rounds halves away from zero, as the embedded database does.
           CASE WHEN su.gn > 0 THEN round(su.gsum::numeric / su.gn)::integer ELSE 0 END AS gsm_level,
           CASE WHEN su.sn > 0 THEN round(su.ssum::numeric / su.sn)::integer ELSE 0 END AS sats,
           coalesce(su.pmax - su.pmin, 0.0) AS power_diff,
           su.ms / 60000 AS test_time,
           su.nevents > su.flood_limit
             AND CASE WHEN su.recount
                      THEN (SELECT max(e.c) FROM (SELECT count(*) AS c FROM PSI_TRAFFIC p
                                                  WHERE p.id_dev = su.id_dev AND p.dt >= su.dtstart
                                                    AND p.dt <= su.dtend AND p.event <> 0
                                                  GROUP BY p.event) e)
                      ELSE (SELECT max(e.n) FROM PSI_TRAFFIC_EVENTS e WHERE e.run = su.run AND e.id_dev = su.id_dev)
                 END > su.flood_limit AS floods
    FROM summed su)
  SELECT f.pos, f.stock, f.id_dev, f.row, f.col, f.test_type, f.missages_count, f.all_mess, f.nvalid,
         f.valid_percent, f.gsm_level, f.sats, f.power_diff, f.test_time, coalesce(f.floods, false),
         CASE WHEN f.floods THEN 2
              -- Compared as products, so that a value on the boundary is exact.
              WHEN f.missages_count >= c.min_messages AND f.all_mess > 0
                   AND f.missages_count * 100 >= c.min_delivery_percent * f.all_mess
                   AND f.nvalid * 100 >= c.min_valid_percent * f.missages_count THEN 1
              ELSE 0 END
  FROM figures f CROSS JOIN psi_criteria() c
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_phases(positions bigint[])
RETURNS TABLE(pos bigint, r1 integer, r2 integer, r3 integer, r4 integer)
LANGUAGE sql STABLE AS $$
  SELECT f.pos,
         max(f.result) FILTER (WHERE f.test_type = 1),
         max(f.result) FILTER (WHERE f.test_type = 2),
         max(f.result) FILTER (WHERE f.test_type = 3),
         max(f.result) FILTER (WHERE f.test_type = 4)
  FROM psi_figures($1) f
  GROUP BY f.pos
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_event_counts(positions bigint[])
RETURNS TABLE(pos bigint, stock bigint, id_dev text, "row" integer, col integer, test_type integer,
              flood_limit double precision, event integer, n bigint)
LANGUAGE sql STABLE AS $$
  -- Kept counts of the non-zero codes, code 0 being the other messages (a
  -- missing code counts as 0); the rows themselves for a run to be recounted.
  WITH k AS (SELECT * FROM psi_kept($1))
  SELECT k.pos, k.stock, k.id_dev, k.row, k.col, k.test_type, k.flood_limit, e.event, e.n
  FROM k JOIN PSI_TRAFFIC_EVENTS e ON e.run = k.run AND e.id_dev = k.id_dev
  WHERE NOT k.recount
  UNION ALL
  SELECT k.pos, k.stock, k.id_dev, k.row, k.col, k.test_type, k.flood_limit, 0, k.n - k.nevents
  FROM k
  WHERE NOT k.recount AND k.n > k.nevents
  UNION ALL
  SELECT k.pos, k.stock, k.id_dev, k.row, k.col, k.test_type, k.flood_limit, p.event, count(*)
  FROM k JOIN PSI_TRAFFIC p ON p.id_dev = k.id_dev AND p.dt >= k.dtstart AND p.dt <= k.dtend
  WHERE k.recount
  GROUP BY k.pos, k.stock, k.id_dev, k.row, k.col, k.test_type, k.flood_limit, p.event
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_events(positions bigint[])
RETURNS TABLE(pos bigint, stock bigint, id_dev text, "row" integer, col integer, test_type integer,
              event integer, n bigint)
LANGUAGE sql STABLE AS $$
  SELECT c.pos, c.stock, c.id_dev, c.row, c.col, c.test_type, c.event, c.n FROM psi_event_counts($1) c
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_floods(positions bigint[])
RETURNS TABLE(pos bigint, stock bigint, id_dev text, "row" integer, col integer, test_type integer,
              event integer, n bigint)
LANGUAGE sql STABLE AS $$
  SELECT c.pos, c.stock, c.id_dev, c.row, c.col, c.test_type, c.event, c.n FROM psi_event_counts($1) c
  WHERE c.event <> 0 AND c.n > c.flood_limit
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_stock_positions(stock bigint) RETURNS bigint[]
LANGUAGE sql STABLE AS $$
  SELECT coalesce(array_agg(d.pos), '{}') FROM PSI_TEST_DEVICES d
  WHERE d.ID_STOCK = $1 AND EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = d.ID_STOCK)
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_device_positions(id text) RETURNS bigint[]
LANGUAGE sql STABLE AS $$
  SELECT coalesce(array_agg(d.pos), '{}') FROM PSI_TEST_DEVICES d
  WHERE d.ID_DEV = $1 AND EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = d.ID_STOCK)
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_zn_positions(zn text) RETURNS bigint[]
LANGUAGE sql STABLE AS $$
  SELECT coalesce(array_agg(d.pos), '{}') FROM PSI_TEST_DEVICES d
  WHERE d.ID_DEV IN (SELECT z.id FROM PSI_ZNOMERA z WHERE z.zn = $1)
    AND EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = d.ID_STOCK)
$$)",
    R"(CREATE OR REPLACE FUNCTION psi_all_positions() RETURNS bigint[]
LANGUAGE sql STABLE AS $$
  SELECT coalesce(array_agg(d.pos), '{}') FROM PSI_TEST_DEVICES d
  WHERE EXISTS (SELECT 1 FROM PSI_stock s WHERE s.id = d.ID_STOCK)
$$)",
};

// The contract's table functions.
constexpr const char* TableFunctions[] = {
    R"(CREATE OR REPLACE FUNCTION PSI_DeviceReport(stock bigint)
RETURNS TABLE("row" integer, col integer, zn text, id_dev text,
              resultnu integer, resultlo integer, resulthi integer, resultkp integer)
LANGUAGE sql STABLE AS $$
  WITH places AS (SELECT psi_stock_positions($1) AS list)
  SELECT d.row, d.col, (SELECT z.zn FROM PSI_ZNOMERA z WHERE z.id = d.ID_DEV), d.ID_DEV,
         coalesce(ph.r1, -1), coalesce(ph.r2, -1), coalesce(ph.r3, -1), coalesce(ph.r4, -1)
  FROM places CROSS JOIN PSI_TEST_DEVICES d
       LEFT OUTER JOIN psi_phases((SELECT list FROM places)) ph ON ph.pos = d.pos
  WHERE d.pos = ANY (places.list)
  ORDER BY d.row, d.col, d.pos
$$)",
    R"(CREATE OR REPLACE FUNCTION PSI_Tests_Details(stock bigint)
RETURNS TABLE(zn text, id text, testid integer, gsm_level integer, sats integer, missages_count bigint,
              all_mess bigint, test_time bigint, power_diff double precision, valid_percent double precision)
LANGUAGE sql STABLE AS $$
  SELECT (SELECT z.zn FROM PSI_ZNOMERA z WHERE z.id = f.id_dev), f.id_dev, f.test_type, f.gsm_level, f.sats,
         f.missages_count, f.all_mess, f.test_time, f.power_diff, f.valid_percent
  FROM psi_figures(psi_stock_positions($1)) f
  ORDER BY f.row, f.col, f.pos, f.test_type
$$)",
    R"(CREATE OR REPLACE FUNCTION PSI_GetFlood_Devices(stock bigint)
RETURNS TABLE(zn text, id text, test text, a_event integer, a_count bigint)
LANGUAGE sql STABLE AS $$
  SELECT (SELECT z.zn FROM PSI_ZNOMERA z WHERE z.id = fl.id_dev), fl.id_dev,
         (SELECT t.name FROM PSI_TestTypes t WHERE t.id = fl.test_type), fl.event, fl.n
  FROM psi_floods(psi_stock_positions($1)) fl
  ORDER BY fl.row, fl.col, fl.pos, fl.test_type, fl.event
$$)",
    R"(CREATE OR REPLACE FUNCTION TestsByZN(zn text)
RETURNS TABLE(model text, dev_id text, dts timestamp, stk text, rnu integer, rlo integer, rhi integer, rkp integer)
LANGUAGE sql STABLE AS $$
  WITH places AS (SELECT psi_zn_positions($1) AS list)
  SELECT m.name, d.ID_DEV, s.dt, d.ID_STOCK::text,
         coalesce(ph.r1, -1), coalesce(ph.r2, -1), coalesce(ph.r3, -1), coalesce(ph.r4, -1)
  FROM places CROSS JOIN PSI_TEST_DEVICES d JOIN PSI_stock s ON s.id = d.ID_STOCK
       LEFT OUTER JOIN models m ON m.id = s.model
       LEFT OUTER JOIN psi_phases((SELECT list FROM places)) ph ON ph.pos = d.pos
  WHERE d.pos = ANY (places.list)
  ORDER BY d.ID_STOCK, d.row, d.col, d.pos
$$)",
    R"(CREATE OR REPLACE FUNCTION TestsByID(id text)
RETURNS TABLE(model text, zn text, dts timestamp, stk text, rnu integer, rlo integer, rhi integer, rkp integer)
LANGUAGE sql STABLE AS $$
  WITH places AS (SELECT psi_device_positions($1) AS list)
  SELECT m.name, (SELECT z.zn FROM PSI_ZNOMERA z WHERE z.id = d.ID_DEV), s.dt, d.ID_STOCK::text,
         coalesce(ph.r1, -1), coalesce(ph.r2, -1), coalesce(ph.r3, -1), coalesce(ph.r4, -1)
  FROM places CROSS JOIN PSI_TEST_DEVICES d JOIN PSI_stock s ON s.id = d.ID_STOCK
       LEFT OUTER JOIN models m ON m.id = s.model
       LEFT OUTER JOIN psi_phases((SELECT list FROM places)) ph ON ph.pos = d.pos
  WHERE d.pos = ANY (places.list)
  ORDER BY d.ID_STOCK, d.row, d.col, d.pos
$$)",
    R"(CREATE OR REPLACE FUNCTION DetailsByZN(zn text)
RETURNS TABLE(model text, dev_id text, stk text, tname text, gsm text, sats text, vmes text, allmes text,
              tt text, dif double precision, vp double precision)
LANGUAGE sql STABLE AS $$
  SELECT m.name, f.id_dev, f.stock::text, t.name, f.gsm_level::text, f.sats::text, f.missages_count::text,
         f.all_mess::text, f.test_time::text, f.power_diff, f.valid_percent
  FROM psi_figures(psi_zn_positions($1)) f JOIN PSI_stock s ON s.id = f.stock
       LEFT OUTER JOIN models m ON m.id = s.model LEFT OUTER JOIN PSI_TestTypes t ON t.id = f.test_type
  ORDER BY f.stock, f.row, f.col, f.pos, f.test_type
$$)",
    R"(CREATE OR REPLACE FUNCTION DetailsByID(id text)
RETURNS TABLE(model text, zn text, stk text, tname text, gsm text, sats text, vmes text, allmes text,
              tt text, dif double precision, vp double precision)
LANGUAGE sql STABLE AS $$
  SELECT m.name, (SELECT z.zn FROM PSI_ZNOMERA z WHERE z.id = f.id_dev), f.stock::text, t.name,
         f.gsm_level::text, f.sats::text, f.missages_count::text, f.all_mess::text, f.test_time::text,
         f.power_diff, f.valid_percent
  FROM psi_figures(psi_device_positions($1)) f JOIN PSI_stock s ON s.id = f.stock
       LEFT OUTER JOIN models m ON m.id = s.model LEFT OUTER JOIN PSI_TestTypes t ON t.id = f.test_type
  ORDER BY f.stock, f.row, f.col, f.pos, f.test_type
$$)",
    R"(CREATE OR REPLACE FUNCTION EventsByZN(zn text)
RETURNS TABLE(model text, id text, stk bigint, test text, ev integer, cnt bigint)
LANGUAGE sql STABLE AS $$
  SELECT m.name, e.id_dev, e.stock, t.name, e.event, e.n
  FROM psi_events(psi_zn_positions($1)) e JOIN PSI_stock s ON s.id = e.stock
       LEFT OUTER JOIN models m ON m.id = s.model LEFT OUTER JOIN PSI_TestTypes t ON t.id = e.test_type
  ORDER BY e.stock, e.row, e.col, e.pos, e.test_type, e.event
$$)",
    R"(CREATE OR REPLACE FUNCTION EventsByID(id text)
RETURNS TABLE(model text, zn text, stk bigint, test text, ev integer, cnt bigint)
LANGUAGE sql STABLE AS $$
  SELECT m.name, (SELECT z.zn FROM PSI_ZNOMERA z WHERE z.id = e.id_dev), e.stock, t.name, e.event, e.n
  FROM psi_events(psi_device_positions($1)) e JOIN PSI_stock s ON s.id = e.stock
       LEFT OUTER JOIN models m ON m.id = s.model LEFT OUTER JOIN PSI_TestTypes t ON t.id = e.test_type
  ORDER BY e.stock, e.row, e.col, e.pos, e.test_type, e.event
$$)",
    // A place counts once it has run in a phase: bad when any result is 0 or 2,
    // good when none is and at least one is 1.
    R"(CREATE OR REPLACE FUNCTION GetTestsByModel()
RETURNS TABLE(model text, all_d integer, good integer, bad integer)
LANGUAGE sql STABLE AS $$
  WITH verdicts AS (
    SELECT f.pos, f.stock, max(CASE WHEN f.result IN (0, 2) THEN 1 ELSE 0 END) AS bad,
           max(CASE WHEN f.result = 1 THEN 1 ELSE 0 END) AS passed
    FROM psi_figures(psi_all_positions()) f
    GROUP BY f.pos, f.stock)
  SELECT m.name, count(*)::integer, sum(CASE WHEN v.bad = 0 AND v.passed = 1 THEN 1 ELSE 0 END)::integer,
         sum(v.bad)::integer
  FROM verdicts v JOIN PSI_stock s ON s.id = v.stock LEFT OUTER JOIN models m ON m.id = s.model
  GROUP BY s.model, m.name
  ORDER BY m.name NULLS FIRST
$$)",
    // First-pass yield by model over the stock dates from..to (NULL: an open
    // end); the rules of the embedded database's ModelYield statement.
    R"(CREATE OR REPLACE FUNCTION ModelYield(date_from date, date_to date)
RETURNS TABLE(model text, all_d bigint, good bigint, bad bigint, first_d bigint, first_good bigint,
              yield double precision)
LANGUAGE sql STABLE AS $$
  WITH verdicts AS (
    SELECT f.pos, f.stock, max(CASE WHEN f.result IN (0, 2) THEN 1 ELSE 0 END) AS bad,
           max(CASE WHEN f.result = 1 THEN 1 ELSE 0 END) AS passed
    FROM psi_figures(psi_all_positions()) f
    GROUP BY f.pos, f.stock),
  tested AS (
    SELECT v.stock, s.model, CAST(s.dt AS date) AS day, v.bad,
           CASE WHEN v.bad = 0 AND v.passed = 1 THEN 1 ELSE 0 END AS good,
           row_number() OVER (PARTITION BY d.ID_DEV ORDER BY s.dt, v.stock, v.pos) AS pass
    FROM verdicts v JOIN PSI_TEST_DEVICES d ON d.pos = v.pos JOIN PSI_stock s ON s.id = v.stock),
  period AS (
    SELECT * FROM tested
    WHERE day BETWEEN coalesce($1, DATE '0001-01-01') AND coalesce($2, DATE '9999-12-31'))
  SELECT m.name, count(*), sum(p.good), sum(p.bad),
         count(*) FILTER (WHERE p.pass = 1), count(*) FILTER (WHERE p.pass = 1 AND p.good = 1),
         CASE WHEN count(*) FILTER (WHERE p.pass = 1) > 0
              THEN CAST(round(count(*) FILTER (WHERE p.pass = 1 AND p.good = 1) * 100.0
                              / count(*) FILTER (WHERE p.pass = 1), 1) AS double precision) END
  FROM period p LEFT OUTER JOIN models m ON m.id = p.model
  GROUP BY p.model, m.name
  ORDER BY m.name NULLS FIRST
$$)",
};

} // namespace

namespace PgFunctions {

// Each call builds a fresh list from the three arrays in their written order: procedures, then
// rules, then table functions. The order matters because PostgreSQL, by default, checks an
// sql-language body when the function is created. So psi_figures needs psi_kept to exist already,
// and the reports need psi_phases or psi_figures. Within Rules, each helper comes before its
// callers. CREATE OR REPLACE lets the list run again over an existing schema, but PostgreSQL
// refuses to replace a function whose result columns, result types or parameter names change, so
// such an edit needs the old function dropped first.
QStringList definitions()
{
    // Each entry is read as UTF-8 because the bodies carry non-ASCII text, such as the exception
    // message in ADD_DEVICE_TO_TEST, and that text must reach the server intact. The arrays are
    // fixed at compile time, so the list is never empty and its length is the sum of the three
    // array sizes.
    QStringList all;
    // Procedures come first since they use only tables. PSI_NewStockID returns the id that
    // PSI_AddNewStock stored in the session setting, or 0 when this session has added none:
    // current_setting with missing_ok true gives NULL, nullif turns an empty string into NULL, and
    // coalesce turns both into '0'. The setting is per session, so two workstations adding stocks
    // at once each read their own id. PSI_CloseTest ends only the latest open run of that stock
    // and type; with no open run its UPDATE matches nothing and it still returns 0.
    // ADD_DEVICE_TO_TEST raises for an unknown stock, which aborts the caller's transaction.
    for (const char* sql : Procedures)
        all << QString::fromUtf8(sql);
    // psi_devruns keeps, per stock and phase type 1 to 4, the run with the latest start, with ties
    // going to the higher id. It treats an open run as ending now and skips places with an empty
    // device id. The flood limit is flood_event_count times the started hours. For a 90-minute
    // run, ms is 5400000, and (5400000 + 3599999) / 3600000 is 2 in integer division, so with the
    // default of 100 the limit is 200. A zero-length run still counts as one hour, giving 100.
    // psi_kept marks a run for recount when its sums are dirty or an open run has traffic stamped
    // later than now.
    for (const char* sql : Rules)
        all << QString::fromUtf8(sql);
    // The reports read psi_figures' result codes and map them for each phase. A result is 2 when
    // both the non-zero event total and the largest count of one code exceed the flood limit, 1
    // when every threshold holds, and otherwise 0. The reports show -1 where a place has no run of
    // that phase. With the default criteria, counters 10 to 59 seen first and last give all_mess
    // 50. Then 45 messages give 4500 >= 90 * 50, which passes exactly on the boundary, and 36
    // valid give 3600 >= 80 * 45. A counter that restarts fails the first/last test, so all_mess
    // falls back to the message count.
    for (const char* sql : TableFunctions)
        all << QString::fromUtf8(sql);
    // Every entry is a single CREATE statement. The semicolons inside a dollar-quoted body belong
    // to that one statement, so each entry can be executed as a query of its own, in list order.
    return all;
}

// Builds the text that reads every column of a table function, with the caller binding :arg when
// takesArgument is true. The name is inserted unquoted, so PostgreSQL folds it to lower case, just
// as it folded the unquoted names in the CREATE statements; PSI_DeviceReport and psi_devicereport
// therefore reach the same function. For example, select("PSI_DeviceReport", true) gives SELECT *
// FROM PSI_DeviceReport(:arg), and select("GetTestsByModel", false) gives SELECT * FROM
// GetTestsByModel().
QString select(const QString& name, bool takesArgument)
{
    // The multi-argument arg() fills %1 and %2 in one pass, so a percent sequence inside the name
    // is not itself replaced. An empty second argument leaves the empty parentheses that a
    // function without parameters needs.
    return QStringLiteral("SELECT * FROM %1(%2)").arg(name, takesArgument ? QStringLiteral(":arg") : QString());
}

// ModelYield numbers each device's passes across all stock dates, ordered by date, stock and
// place, before it filters by the period. A device whose first pass falls outside the range
// therefore adds nothing to first_d or first_good inside it. The yield is first_good * 100 /
// first_d, rounded to one decimal: 7 good out of 9 first passes gives 77.8. It is NULL when the
// period holds no first pass. A place counts as good only when none of its results is 0 or 2 and
// at least one is 1.
QString modelYieldSelect()
{
    // The casts give the two bound values the date type that ModelYield is declared with, so a
    // string in ISO form or a null arrives as a date. A null bound to either placeholder leaves
    // that end open, because the function replaces it with the earliest or the latest date
    // PostgreSQL accepts.
    return QStringLiteral("SELECT * FROM ModelYield(CAST(:from AS date), CAST(:to AS date))");
}

} // namespace PgFunctions
