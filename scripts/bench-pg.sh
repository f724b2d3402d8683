#!/bin/bash
# The intake and the batch reports against a PostgreSQL server: a throwaway
# cluster started here (scripts/pg-cluster.sh). Each figure stands beside a
# floor measured in the same run, on the same server where it is the server's:
#  - intake: relay-sim sends records as fast as it can for a 20 x 50 rack to
#    orvek-psi recording to the server (a phase running), against the floor
#    program on the same kind of pipe; the time from the first record until
#    every record is on the server, against the time they took to arrive; and
#    the forwarder sending as many rows waiting in its spool, against one
#    COPY of the same rows (copy_floor);
#  - batch reports of a stock of 1000 devices with about 1,000,000 traffic rows
#    on the server, against one server query counting the same rows.
# Prints the rows of the benchmark table of the README.
#
#   scripts/bench-pg.sh    environment: BENCH_RECORDS (100000), BENCH_ROUNDS (3),
#                          BENCH_BUILD (ROOT/build-bench), BENCH_NO_BUILD (set:
#                          use the binaries of BENCH_BUILD as they are)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
RECORDS=${BENCH_RECORDS:-100000}
ROUNDS=${BENCH_ROUNDS:-3}
BIN=$BUILD/bin
SEED=3527600500

say() { echo "bench-pg: $*" >&2; }
calc() { awk "BEGIN { $1 }"; }
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

if [[ -z ${BENCH_NO_BUILD:-} ]]; then
  say "building the Release tree $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --parallel "$(nproc)" --target orvek-psi orvek-tool relay-sim patterns intake_floor copy_floor >/dev/null
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvek-bench-pg.XXXXXX")
STATE=$WORK/cluster.env
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$ROOT/scripts/pg-cluster.sh" stop "$STATE" || true
  rm -rf "$WORK"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$WORK/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

say "starting a throwaway PostgreSQL cluster"
"$ROOT/scripts/pg-cluster.sh" start "$STATE"
set -a
. "$STATE"
set +a
# psql on a database of the cluster: DATABASE, then psql's arguments.
sql() { psql -X -q -v ON_ERROR_STOP=1 -d "$1" "${@:2}"; }
scalar() { sql "$1" -tA -c "$2"; }

# A program folder whose settings name database $2, which gets the schema and one model.
make_home() {
  local home=$1 db=$2
  mkdir -p "$home/pipe"
  sql postgres -c "CREATE DATABASE $db"
  printf '[DB]\r\nProvider=Provider=PostgreSQL;Data Source=%s,%s;Initial Catalog=%s\r\nUser=%s\r\nPassword=%s\r\nRecordTraffic=1\r\n[Server]\r\nPipeName=orvek-bench\r\nPipeDir=%s\r\n' \
    "$PGHOST" "$PGPORT" "$db" "$PGUSER" "$PGPASSWORD" "$home/pipe" >"$home/orvekm.ini"
  cp -r "$BIN/PATTERNS" "$home/"
  "$BIN/orvek-tool" --home "$home" db init >/dev/null
  "$BIN/orvek-tool" --home "$home" db add-model "Bench" >/dev/null
}

# ---------------------------------------------------------------- intake
say "intake end to end on PostgreSQL: $RECORDS records, 20 x 50 rack, $ROUNDS rounds"
IN=$WORK/intake
make_home "$IN" intake
"$BIN/relay-sim" --rows 20 --cols 50 --seed $SEED --print-ids >"$WORK/ids.list"
{
  echo "BEGIN;"
  echo "INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (1, '2025-03-03 08:00:00.000', 20, 50);"
  awk '{ n = NR - 1; printf "INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (1, \047%s\047, %d, %d);\n", $1, int(n / 50) + 1, n % 50 + 1 }' "$WORK/ids.list"
  echo "INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (1, 1, '2025-03-03 09:00:00.000', NULL);"
  echo "COMMIT;"
} | sql intake
SIM_ARGS=(--dir "$IN/pipe" --rows 20 --cols 50 --seed $SEED --rate 0 --count "$RECORDS" --once --quiet)
best_floor=0 best_app=0 all_ok=1
best_behind=999 best_store_ms=0 best_send_ms=0
best_copy=999 best_forwarder_ms=0 best_copy_ms=0
for round in $(seq 1 "$ROUNDS"); do
  rm -rf "$IN/floor-files" && mkdir -p "$IN/floor-files"
  "$BIN/relay-sim" --pipe floor "${SIM_ARGS[@]}" >/dev/null &
  PIDS+=("$!")
  floor=$("$BIN/intake_floor" "$IN/pipe/floor" "$IN/floor-files" | awk '{ print $7 }')
  wait

  sql intake -c "TRUNCATE PSI_TRAFFIC, PSI_TRAFFIC_SUMS, PSI_TRAFFIC_EVENTS, OBJECTS"
  rm -f "$IN"/*.txt
  "$BIN/relay-sim" --pipe orvek-bench "${SIM_ARGS[@]}" >/dev/null &
  sim=$!
  PIDS+=("$sim")
  ORVEK_BENCH_STOCK=1 ORVEK_BENCH_TRACE=1 "$BIN/orvek-psi" --home "$IN" 2>"$IN/app.err" &
  app=$!
  PIDS+=("$app")
  wait "$sim"
  # The server itself watches for the last row (each count sees what is
  # committed by then) and says when it came, in ms since the epoch.
  stored_at=$(scalar intake "DO \$\$ BEGIN
      WHILE (SELECT count(*) FROM PSI_TRAFFIC) < $RECORDS AND clock_timestamp() < now() + interval '60 s' LOOP
        PERFORM pg_sleep(0.02);
      END LOOP; END \$\$;
    SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")
  stored=$(scalar intake "SELECT count(*) FROM PSI_TRAFFIC")
  kill -TERM "$app"
  wait "$app" || true
  read -r _ _ counted _ first _ last _ <<<"$(grep '^orvek-bench: counted' "$IN/app.err" | tail -1 || echo 'x x 0 x 0 x 1 x')"
  lines=$(cat "$IN"/*.txt | wc -l)
  rate=$(calc "print ($counted > 1 && $last > $first) ? ($counted - 1) * 1000 / ($last - $first) : 0")
  store_ms=$((stored_at - first))
  send_ms=$((last > first ? last - first : 1))
  behind=$(calc "printf \"%.2f\", $store_ms / $send_ms")
  # The forwarder alone sending the same rows from its spool, and one COPY of them.
  read -r _ _ forwarder_ms _ _ copy_ms < <(PGDATABASE=intake "$BIN/copy_floor" "$WORK/ids.list" "$RECORDS")
  copy_ratio=$(calc "printf \"%.2f\", $forwarder_ms / ($copy_ms > 0 ? $copy_ms : 1)")
  say "round $round: floor $(calc "printf \"%.0f\", $floor") rec/s, workstation $(calc "printf \"%.0f\", $rate") rec/s;" \
      "all on the server after $store_ms ms, sent in $send_ms ms ($behind x);" \
      "forwarder $forwarder_ms ms, one COPY $copy_ms ms ($copy_ratio x); counted $counted stored $stored lines $lines"
  [[ $counted == "$RECORDS" && $stored == "$RECORDS" && $lines == "$RECORDS" ]] || all_ok=0
  calc "exit !($floor > $best_floor)" && best_floor=$floor
  calc "exit !($rate > $best_app)" && best_app=$rate
  if calc "exit !($behind < $best_behind)"; then
    best_behind=$behind best_store_ms=$store_ms best_send_ms=$send_ms
  fi
  if calc "exit !($copy_ratio < $best_copy)"; then
    best_copy=$copy_ratio best_forwarder_ms=$forwarder_ms best_copy_ms=$copy_ms
  fi
done
ratio=$(calc "printf \"%.2f\", $best_app / $best_floor")
met() { calc "print ($1) ? \"met\" : \"NOT met\""; }
printf '| intake end to end, PostgreSQL, %s records | %.1f k rec/s | %.1f k rec/s | %s | >= 0.50 of the floor | %s |\n' \
  "$RECORDS" "$(calc "print $best_app / 1000")" "$(calc "print $best_floor / 1000")" "$ratio" "$(met "$ratio >= 0.5")"
printf '|   every record on the server by | %s ms after the first | %s ms (sending) | %s | <= 1.3 x the sending time | %s |\n' \
  "$best_store_ms" "$best_send_ms" "$best_behind" "$(met "$best_behind <= 1.3")"
printf '|   the forwarder sending them from its spool | %s ms | %s ms (one COPY) | %s | <= 2.0 x the floor | %s |\n' \
  "$best_forwarder_ms" "$best_copy_ms" "$best_copy" "$(met "$best_copy <= 2")"
printf '|   counted / stored / in device files | %s each | | | %s each, every round | %s |\n' \
  "$RECORDS" "$RECORDS" "$([[ $all_ok == 1 ]] && echo met || echo NOT met)"

# ---------------------------------------------------------------- reports
say "batch reports on PostgreSQL: 1000 devices, four phases, about 1,000,000 traffic rows"
RP=$WORK/reports
make_home "$RP" reports
# The stock of bench.sh: phases 1-3 of 250 minutes with a record a minute per
# device, the control check of 50 minutes with a record every 12 s; some
# devices lose records or fixes, some flood the control check.
sql reports <<'SQL'
BEGIN;
INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (1, '2025-03-03 08:00:00.000', 20, 50);
INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col)
SELECT 1, '35276005' || lpad((i + 1)::text, 7, '0'), i / 50 + 1, i % 50 + 1 FROM generate_series(0, 999) AS i;
INSERT INTO PSI_ZNOMERA(id, zn) SELECT ID_DEV, 'ZN' || right(ID_DEV, 7) FROM PSI_TEST_DEVICES;
INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES
  (1, 1, '2025-03-03 09:00:00.000', '2025-03-03 13:10:00.000'),
  (1, 2, '2025-03-04 09:00:00.000', '2025-03-04 13:10:00.000'),
  (1, 3, '2025-03-05 09:00:00.000', '2025-03-05 13:10:00.000'),
  (1, 4, '2025-03-06 09:00:00.000', '2025-03-06 09:50:00.000');
INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)
SELECT d.ID_DEV,
       t.dtstart + make_interval(secs => k * (CASE WHEN t.test_type = 4 THEN 12 ELSE 60 END) + 6),
       (t.test_type - 1) * 250 + k,
       CASE WHEN (d.pos - 1) % 97 = 5 THEN k % 2 ELSE (k % 10 <> 0)::int END,
       6 + k % 8, 12 + k % 20, 12.0 + (k % 5) * 0.1, 24.0,
       CASE WHEN (d.pos - 1) % 250 = 7 AND t.test_type = 4 THEN 17 WHEN k % 50 = 3 THEN 2 ELSE 0 END,
       '57'
FROM PSI_TEST_DEVICES d CROSS JOIN PSI_TESTS t CROSS JOIN generate_series(0, 249) AS k
WHERE NOT ((d.pos - 1) % 53 = 11 AND k % 3 = 0)
ORDER BY d.ID_DEV, t.test_type, k;
COMMIT;
VACUUM ANALYZE;
SQL
TOTAL_ROWS=$(scalar reports "SELECT count(*) FROM PSI_TRAFFIC")
FLOOR_SQL="SELECT count(*) FROM PSI_TEST_DEVICES d
  JOIN PSI_TESTS t ON t.idstock = d.ID_STOCK AND t.test_type BETWEEN 1 AND 4
  JOIN PSI_TRAFFIC p ON p.id_dev = d.ID_DEV AND p.dt >= t.dtstart AND p.dt <= t.dtend
  WHERE d.ID_STOCK = 1"
IN_PHASES=$(scalar reports "$FLOOR_SQL")   # also warms the cache
best_report=999999 best_sql=999999 report_ok=1
for round in $(seq 1 "$ROUNDS"); do
  t0=$(now_ms)
  scalar reports "$FLOOR_SQL" >/dev/null
  t1=$(now_ms)
  "$BIN/orvek-tool" --home "$RP" report --stock 1 >"$RP/report.out" 2>"$RP/report.err" || report_ok=0
  t2=$(now_ms)
  say "round $round: floor $((t1 - t0)) ms, reports $((t2 - t1)) ms"
  ((t1 - t0 < best_sql)) && best_sql=$((t1 - t0))
  ((t2 - t1 < best_report)) && best_report=$((t2 - t1))
done
ratio=$(calc "printf \"%.2f\", $best_report / $best_sql")
printf '| batch reports, PostgreSQL, 1000 devices, %s rows | %s ms | %s ms | %s | <= 2.0 x the floor | %s |\n' \
  "$TOTAL_ROWS" "$best_report" "$best_sql" "$ratio" "$(calc "print ($ratio <= 2 && $report_ok) ? \"met\" : \"NOT met\"")"
printf '|   rows inside the phases / files written | %s / %s | | | | |\n' "$IN_PHASES" "$(wc -l <"$RP/report.out")"
echo "Machine: $(nproc) CPUs; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
