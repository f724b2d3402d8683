#include "storage/postgres/pgtrafficsums.h"

namespace {

constexpr const char* Table = R"(CREATE TABLE PSI_TRAFFIC_SUMS(
  run bigint NOT NULL,
  id_dev text NOT NULL,
  n bigint NOT NULL,
  nv bigint NOT NULL,
  cnt_max bigint,
  cnt_min bigint,
  gsum bigint NOT NULL,
  gn bigint NOT NULL,
  ssum bigint NOT NULL,
  sn bigint NOT NULL,
  pmax double precision,
  pmin double precision,
  nevents bigint NOT NULL,
  first_dt timestamp,
  first_id bigint,
  first_cnt integer,
  last_dt timestamp,
  last_id bigint,
  last_cnt integer,
  dirty boolean NOT NULL DEFAULT false,
  PRIMARY KEY (run, id_dev)))";

// The sums of the traffic rows %1 (a relation aliased p) per run t holding
// them, for the runs and devices that %2 admits; sorted, so that writers lock
// the rows of the table in one order. Like the aggregates, a NULL never wins;
// the first and last message go by (dt, id).
constexpr const char* SumsOfRows = R"(
  SELECT t.id, p.id_dev, count(*), count(*) FILTER (WHERE p.valid = 1), max(p.cnt), min(p.cnt),
         coalesce(sum(p.gsm) FILTER (WHERE p.gsm BETWEEN 0 AND 31), 0),
         count(*) FILTER (WHERE p.gsm BETWEEN 0 AND 31),
         coalesce(sum(p.sats) FILTER (WHERE p.valid = 1), 0), count(p.sats) FILTER (WHERE p.valid = 1),
         max(p.power), min(p.power), count(*) FILTER (WHERE p.event <> 0),
         min(p.dt), (array_agg(p.id ORDER BY p.dt, p.id))[1], (array_agg(p.cnt ORDER BY p.dt, p.id))[1],
         max(p.dt), (array_agg(p.id ORDER BY p.dt DESC, p.id DESC))[1],
         (array_agg(p.cnt ORDER BY p.dt DESC, p.id DESC))[1]
  FROM %1 p JOIN PSI_TESTS t
       ON EXISTS (SELECT 1 FROM PSI_TEST_DEVICES d WHERE d.ID_DEV = p.id_dev AND d.ID_STOCK = t.idstock)
      AND p.dt >= t.dtstart AND (t.dtend IS NULL OR p.dt <= t.dtend)
  WHERE %2
  GROUP BY t.id, p.id_dev
  ORDER BY t.id, p.id_dev)";

constexpr const char* Merge = R"(
  ON CONFLICT (run, id_dev) DO UPDATE SET
    n = s.n + excluded.n,
    nv = s.nv + excluded.nv,
    cnt_max = greatest(s.cnt_max, excluded.cnt_max),
    cnt_min = least(s.cnt_min, excluded.cnt_min),
    gsum = s.gsum + excluded.gsum,
    gn = s.gn + excluded.gn,
    ssum = s.ssum + excluded.ssum,
    sn = s.sn + excluded.sn,
    pmax = greatest(s.pmax, excluded.pmax),
    pmin = least(s.pmin, excluded.pmin),
    nevents = s.nevents + excluded.nevents,
    first_dt = CASE WHEN (excluded.first_dt, excluded.first_id) < (s.first_dt, s.first_id) THEN excluded.first_dt ELSE s.first_dt END,
    first_id = CASE WHEN (excluded.first_dt, excluded.first_id) < (s.first_dt, s.first_id) THEN excluded.first_id ELSE s.first_id END,
    first_cnt = CASE WHEN (excluded.first_dt, excluded.first_id) < (s.first_dt, s.first_id) THEN excluded.first_cnt ELSE s.first_cnt END,
    last_dt = CASE WHEN (excluded.last_dt, excluded.last_id) > (s.last_dt, s.last_id) THEN excluded.last_dt ELSE s.last_dt END,
    last_id = CASE WHEN (excluded.last_dt, excluded.last_id) > (s.last_dt, s.last_id) THEN excluded.last_id ELSE s.last_id END,
    last_cnt = CASE WHEN (excluded.last_dt, excluded.last_id) > (s.last_dt, s.last_id) THEN excluded.last_cnt ELSE s.last_cnt END)";

constexpr const char* Insert =
    "INSERT INTO PSI_TRAFFIC_SUMS AS s (run, id_dev, n, nv, cnt_max, cnt_min, gsum, gn, ssum, sn, pmax, pmin, nevents, "
    "first_dt, first_id, first_cnt, last_dt, last_id, last_cnt)";

// Adds rows %1 to the sums of the runs holding them.
QString addRows(const QString& rows, const QString& where = QStringLiteral("true"))
{
    return QLatin1String(Insert) + QString::fromLatin1(SumsOfRows).arg(rows, where) + QLatin1String(Merge);
}

// Adds the non-zero event codes of rows %1 to the counts of the runs holding them.
QString addEvents(const QString& rows, const QString& where = QStringLiteral("true"))
{
    return QStringLiteral(
               "INSERT INTO PSI_TRAFFIC_EVENTS AS e (run, id_dev, event, n) "
               "SELECT t.id, p.id_dev, p.event, count(*) FROM %1 p JOIN PSI_TESTS t "
               "ON EXISTS (SELECT 1 FROM PSI_TEST_DEVICES d WHERE d.ID_DEV = p.id_dev AND d.ID_STOCK = t.idstock) "
               "AND p.dt >= t.dtstart AND (t.dtend IS NULL OR p.dt <= t.dtend) "
               "WHERE p.event <> 0 AND %2 GROUP BY t.id, p.id_dev, p.event ORDER BY t.id, p.id_dev, p.event "
               "ON CONFLICT (run, id_dev, event) DO UPDATE SET n = e.n + excluded.n")
        .arg(rows, where);
}

// Runs whose traffic was pruned keep their figures: nothing recounts them.
constexpr const char* NotPruned = "NOT IN (SELECT run FROM PSI_TRAFFIC_PRUNED)";

// Marks the sums of the runs holding rows %1 for a recount; version 1 marked
// pruned runs too.
QString markDirty(const QString& rows, bool skipPruned)
{
    return QStringLiteral(
               "UPDATE PSI_TRAFFIC_SUMS s SET dirty = true FROM (SELECT DISTINCT t.id AS run, p.id_dev FROM %1 p "
               "JOIN PSI_TESTS t ON EXISTS (SELECT 1 FROM PSI_TEST_DEVICES d WHERE d.ID_DEV = p.id_dev AND d.ID_STOCK = t.idstock) "
               "AND p.dt >= t.dtstart AND (t.dtend IS NULL OR p.dt <= t.dtend)) x "
               "WHERE s.run = x.run AND s.id_dev = x.id_dev%2")
        .arg(rows, skipPruned ? QStringLiteral(" AND s.run ") + QLatin1String(NotPruned) : QString());
}

QString triggerFunction(const char* name, const QString& body)
{
    // Compiling a batch's statements would cost more than running them.
    return QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SET jit = off AS $$\n"
                          "BEGIN\n%2\nRETURN NULL;\nEND $$")
        .arg(QLatin1String(name), body);
}

// Traffic written and runs or places changed at once on other connections: the
// writers of traffic share this lock and the changers of runs and places take
// it alone, each before its first statement over the other's rows, so that the
// one that comes second works from a snapshot taken after the first committed.
// Otherwise a batch summed against a run still open adds rows received after
// the run closed, and a recount misses a batch not yet committed.
constexpr const char* ShareRuns = "PERFORM pg_advisory_xact_lock_shared(7301000002);\n";
constexpr const char* ChangeRuns = "PERFORM pg_advisory_xact_lock(7301000002);\n";

QString insertBody()
{
    return addRows(QStringLiteral("new_rows")) + QStringLiteral(";\n") + addEvents(QStringLiteral("new_rows"))
        + QLatin1Char(';');
}

// Pruning (orvek.pruning set in its transaction) is no correction.
QString deleteBody()
{
    return QStringLiteral("IF coalesce(current_setting('orvek.pruning', true), '') = 'on' THEN RETURN NULL; END IF;\n")
        + markDirty(QStringLiteral("old_rows"), true) + QLatin1Char(';');
}

QString updateBody()
{
    return markDirty(QStringLiteral("old_rows"), true) + QStringLiteral(";\n") + insertBody();
}

QString runChangedBody()
{
    return QStringLiteral("IF TG_OP = 'DELETE' THEN DELETE FROM PSI_TRAFFIC_SUMS WHERE run = OLD.id; "
                          "DELETE FROM PSI_TRAFFIC_EVENTS WHERE run = OLD.id; "
                          "DELETE FROM PSI_TRAFFIC_PRUNED WHERE run = OLD.id; RETURN NULL; END IF;\n"
                          "IF TG_OP = 'UPDATE' THEN\n"
                          "  IF OLD.id %1 THEN DELETE FROM PSI_TRAFFIC_SUMS WHERE run = OLD.id; "
                          "DELETE FROM PSI_TRAFFIC_EVENTS WHERE run = OLD.id; ELSE RETURN NULL; END IF;\n"
                          "END IF;\n"
                          "PERFORM psi_sums_recount(ARRAY[NEW.id], NULL);")
        .arg(QLatin1String(NotPruned));
}

QString placeChangedBody()
{
    return QStringLiteral("IF TG_OP <> 'INSERT' THEN PERFORM psi_sums_recount(ARRAY(SELECT t.id FROM PSI_TESTS t "
                          "WHERE t.idstock = OLD.ID_STOCK), ARRAY[OLD.ID_DEV]); END IF;\n"
                          "IF TG_OP <> 'DELETE' THEN PERFORM psi_sums_recount(ARRAY(SELECT t.id FROM PSI_TESTS t "
                          "WHERE t.idstock = NEW.ID_STOCK), ARRAY[NEW.ID_DEV]); END IF;");
}

} // namespace

namespace PgTrafficSums {

QStringList definitions()
{
    return {
        QString::fromLatin1(Table),
        // Sums run afresh for the given runs, all devices or the given ones.
        QStringLiteral("CREATE OR REPLACE FUNCTION psi_sums_recount(runs bigint[], devices text[]) RETURNS void "
                       "LANGUAGE sql SET jit = off AS $$\n"
                       "DELETE FROM PSI_TRAFFIC_SUMS WHERE run = ANY ($1) AND ($2 IS NULL OR id_dev = ANY ($2));\n%1;\n$$")
            .arg(addRows(QStringLiteral("PSI_TRAFFIC"), QStringLiteral("t.id = ANY ($1) AND ($2 IS NULL OR p.id_dev = ANY ($2))"))),
        triggerFunction("psi_sums_traffic_insert", addRows(QStringLiteral("new_rows")) + QLatin1Char(';')),
        // Deleted or changed traffic cannot be taken out of a maximum: those
        // sums are recounted from the rows when read.
        triggerFunction("psi_sums_traffic_delete", markDirty(QStringLiteral("old_rows"), false) + QLatin1Char(';')),
        triggerFunction("psi_sums_traffic_update",
                        markDirty(QStringLiteral("old_rows"), false) + QStringLiteral(";\n") + addRows(QStringLiteral("new_rows"))
                            + QLatin1Char(';')),
        triggerFunction("psi_sums_run_changed",
                        QStringLiteral("IF TG_OP <> 'INSERT' THEN DELETE FROM PSI_TRAFFIC_SUMS WHERE run = OLD.id; END IF;\n"
                                       "IF TG_OP <> 'DELETE' THEN PERFORM psi_sums_recount(ARRAY[NEW.id], NULL); END IF;")),
        triggerFunction("psi_sums_place_changed", placeChangedBody()),
        QStringLiteral("CREATE TRIGGER psi_sums_traffic_insert AFTER INSERT ON PSI_TRAFFIC REFERENCING NEW TABLE AS new_rows "
                       "FOR EACH STATEMENT EXECUTE FUNCTION psi_sums_traffic_insert()"),
        QStringLiteral("CREATE TRIGGER psi_sums_traffic_delete AFTER DELETE ON PSI_TRAFFIC REFERENCING OLD TABLE AS old_rows "
                       "FOR EACH STATEMENT EXECUTE FUNCTION psi_sums_traffic_delete()"),
        QStringLiteral("CREATE TRIGGER psi_sums_traffic_update AFTER UPDATE ON PSI_TRAFFIC "
                       "REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows "
                       "FOR EACH STATEMENT EXECUTE FUNCTION psi_sums_traffic_update()"),
        QStringLiteral("CREATE TRIGGER psi_sums_run_changed AFTER INSERT OR DELETE OR UPDATE OF id, idstock, dtstart, dtend "
                       "ON PSI_TESTS FOR EACH ROW EXECUTE FUNCTION psi_sums_run_changed()"),
        QStringLiteral("CREATE TRIGGER psi_sums_place_changed AFTER INSERT OR DELETE OR UPDATE OF ID_STOCK, ID_DEV "
                       "ON PSI_TEST_DEVICES FOR EACH ROW EXECUTE FUNCTION psi_sums_place_changed()"),
    };
}

QStringList eventCounts()
{
    const QString recountWhere = QStringLiteral("t.id = ANY ($1) AND t.id %1 AND ($2 IS NULL OR p.id_dev = ANY ($2))")
                                     .arg(QLatin1String(NotPruned));
    return {
        QStringLiteral("CREATE TABLE PSI_TRAFFIC_EVENTS(run bigint NOT NULL, id_dev text NOT NULL, "
                       "event integer NOT NULL, n bigint NOT NULL, PRIMARY KEY (run, id_dev, event))"),
        QStringLiteral("CREATE TABLE PSI_TRAFFIC_PRUNED(run bigint PRIMARY KEY)"),
        addEvents(QStringLiteral("PSI_TRAFFIC")),
        QStringLiteral("CREATE OR REPLACE FUNCTION psi_sums_recount(runs bigint[], devices text[]) RETURNS void "
                       "LANGUAGE sql SET jit = off AS $$\n"
                       "DELETE FROM PSI_TRAFFIC_SUMS WHERE run = ANY ($1) AND run %1 AND ($2 IS NULL OR id_dev = ANY ($2));\n"
                       "DELETE FROM PSI_TRAFFIC_EVENTS WHERE run = ANY ($1) AND run %1 AND ($2 IS NULL OR id_dev = ANY ($2));\n"
                       "%2;\n%3;\n$$")
            .arg(QLatin1String(NotPruned), addRows(QStringLiteral("PSI_TRAFFIC"), recountWhere),
                 addEvents(QStringLiteral("PSI_TRAFFIC"), recountWhere)),
        triggerFunction("psi_sums_traffic_insert", insertBody()),
        triggerFunction("psi_sums_traffic_delete", deleteBody()),
        triggerFunction("psi_sums_traffic_update", updateBody()),
        triggerFunction("psi_sums_run_changed", runChangedBody()),
    };
}

QStringList runLocks()
{
    const QString share = QLatin1String(ShareRuns);
    const QString change = QLatin1String(ChangeRuns);
    return {
        triggerFunction("psi_sums_traffic_insert", share + insertBody()),
        triggerFunction("psi_sums_traffic_delete", share + deleteBody()),
        triggerFunction("psi_sums_traffic_update", share + updateBody()),
        triggerFunction("psi_sums_run_changed", change + runChangedBody()),
        triggerFunction("psi_sums_place_changed", change + placeChangedBody()),
    };
}

} // namespace PgTrafficSums
