#!/bin/bash
# Builds a Release tree (build-bench) and runs every benchmark of the
# workstation, then prints one table:
#  - in-process costs (Google Benchmark, CPU time of one core);
#  - the intake end to end: relay-sim sends records as fast as it can for a
#    20 x 50 rack to orvek-psi (offscreen, embedded database, traffic recorded,
#    journal shown, filter off), against the floor program that only receives
#    each record and appends one line of the same length to its device file;
#    both rates run from the first to the last record handled, and the time
#    the rack took to show the last count is a row of its own; and the same
#    over the network link on loopback (relay-sim --listen,
#    ServerName=127.0.0.1), against the local pipe's run;
#  - the batch reports of a stock of 1000 devices with 1,000,000 traffic rows,
#    against one SQLite pass counting those rows;
#  - the start-up to the painted main window, against an empty Qt window;
#  - the intake when every record brings a new unknown identifier (the rate of
#    the last 10,000 of 100,000 records against the first 10,000), and the
#    longest time the rack went without a count during an import of 100,000
#    factory numbers while relay-sim sends.
# The machine may be shared, so every whole-program figure stands beside a
# floor measured in the same run, and the ratio to it is what the targets read.
#
#   scripts/bench.sh            environment: BENCH_RECORDS (100000),
#                               BENCH_ROUNDS (3), BENCH_BUILD (ROOT/build-bench),
#                               BENCH_PORT (18890, the network link's),
#                               BENCH_KEEP (set: keep the work folder)
set -euo pipefail

NAME=bench
# shellcheck source=scripts/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh"
RECORDS=${BENCH_RECORDS:-100000}
ROUNDS=${BENCH_ROUNDS:-3}

build_release orvek-psi orvek-tool relay-sim patterns bench_inprocess bench_unknownids intake_floor startup_floor
start_work

TABLE=$WORK/table
: >"$TABLE"
# measure | value | floor | ratio | target | verdict
row() { printf '%s|%s|%s|%s|%s|%s\n' "$@" >>"$TABLE"; }
calc() { awk "BEGIN { $1 }"; }
# bench_csv FILE NAME_REGEX COLUMN...: for every benchmark whose name matches,
# the named columns of Google Benchmark's CSV, blank-separated. Fields may
# come quoted or not (names and counter headers are quoted by some versions),
# with commas or doubled quotes inside; portable awk (mawk on Debian).
bench_csv() {
  local file=$1 want=$2
  shift 2
  awk -v want="$want" -v cols="$*" '
    function split_csv(line, out,    n, f, q, c, i) {
      n = 0; f = ""; q = 0
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (q) {
          if (c != "\"") f = f c
          else if (substr(line, i + 1, 1) == "\"") { f = f c; i++ }
          else q = 0
        } else if (c == "\"") q = 1
        else if (c == ",") { out[++n] = f; f = "" }
        else f = f c
      }
      out[++n] = f
      return n
    }
    { sub(/\r$/, ""); n = split_csv($0, field) }
    !header && field[1] == "name" { for (i = 1; i <= n; i++) col[field[i]] = i; header = 1; next }
    header && field[1] ~ want {
      k = split(cols, names, " ")
      out = ""
      for (j = 1; j <= k; j++) out = out (j > 1 ? " " : "") (names[j] in col ? field[col[names[j]]] : "")
      print out
    }' "$file"
}
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
rate_text() { calc "r = $1; if (r >= 1e6) printf \"%.2f M rec/s\", r / 1e6; else printf \"%.1f k rec/s\", r / 1e3"; }

# ---------------------------------------------------------------- in-process
say "in-process costs"
"$BIN/bench_inprocess" --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null >"$WORK/inprocess.csv"
while read -r name items; do
  [[ -n $items ]] || continue   # a benchmark without a rate
  rate=$(rate_text "$items")
  case $name in
    BM_InitPrintFullPrint/*)
      verdict=$(calc "print ($items >= 1e6) ? \"met\" : \"NOT met\"")
      row "Init+Print+FullPrint, family ${name#*/}" "$rate" "" "" ">= 1 M rec/s, one core" "$verdict" ;;
    BM_IntakeDecode) row "new TMobile+Init+full form in the code page" "$rate" "" "" "" "" ;;
    BM_EventDecode/*) row "EventDecode, every code of ${name#*/}" "$(calc "printf \"%.1f M codes/s\", $items / 1e6")" "" "" "" "" ;;
    BM_DecodeEventText) row "DecodeEventText, every code of 57" "$(calc "printf \"%.1f M codes/s\", $items / 1e6")" "" "" "" "" ;;
    BM_FindDevice) row "FindDevice+count, 20 x 50 rack" "$(calc "printf \"%.1f M/s\", $items / 1e6")" "" "" "" "" ;;
    BM_PatternDataRow) row "pattern formatter, detail data row" "$(calc "printf \"%.0f k rows/s\", $items / 1e3")" "" "" "" "" ;;
  esac
done < <(bench_csv "$WORK/inprocess.csv" '^BM_' name items_per_second)

# ---------------------------------------------------------------- unknown identifiers
say "intake with a new unknown identifier in every record"
"$BIN/bench_unknownids" --benchmark_format=csv 2>/dev/null >"$WORK/unknownids.csv"
read -r first_rate last_rate listed <<<"$(bench_csv "$WORK/unknownids.csv" '^BM_DistinctUnknownIds/1/' \
  first_10k_rate last_10k_rate listed)"
ratio=$(calc "printf \"%.2f\", $last_rate / $first_rate")
row "intake, 100000 new unknown ids, first 10000" "$(rate_text "$first_rate")" "" "" "" ""
row "  last 10000 (list holds $listed)" "$(rate_text "$last_rate")" "$(rate_text "$first_rate")" "$ratio" \
  ">= 0.50 of the first 10000" "$(calc "print ($ratio >= 0.5) ? \"met\" : \"NOT met\"")"

# ---------------------------------------------------------------- intake
say "intake end to end: $RECORDS records, $ROWS x $COLS rack, $ROUNDS rounds"
IN=$WORK/intake
HOME_DIR=$IN/home
PIPE_DIR=$IN/pipe
make_home "$HOME_DIR" "$PIPE_DIR"
load_stock "$HOME_DIR"
SIM_ARGS=(--dir "$PIPE_DIR" --rows $ROWS --cols $COLS --seed $SEED --rate 0 --count "$RECORDS" --once --quiet)
# The network link: the same workstation with ServerName, Port and KeyFile added.
PORT=${BENCH_PORT:-18890}
"$BIN/orvek-tool" link key "$IN/site.key" >/dev/null
cp "$HOME_DIR/orvekm.ini" "$IN/orvekm.ini.pipe"
{ cat "$IN/orvekm.ini.pipe"; printf 'ServerName=127.0.0.1\r\nPort=%s\r\nKeyFile=%s\r\n' "$PORT" "$IN/site.key"; } >"$IN/orvekm.ini.net"

floor_run() {
  local files=$IN/floor-files
  rm -rf "$files" && mkdir -p "$files"
  "$BIN/relay-sim" --pipe floor "${SIM_ARGS[@]}" >/dev/null &
  local sim=$!
  PIDS+=("$sim")
  "$BIN/intake_floor" "$PIPE_DIR/floor" "$files" >"$IN/floor.out"
  wait "$sim"
  FLOOR_RATE=$(awk '{ print $7 }' "$IN/floor.out")
}

# Total size of the device files.
files_size() { find "$HOME_DIR" -maxdepth 1 -name '*.txt' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# app_run pipe|net
app_run() {
  rm -f "$HOME_DIR"/*.txt
  sqlite3 "$HOME_DIR/orvek.db" "DELETE FROM PSI_TRAFFIC; DELETE FROM PSI_TRAFFIC_SUMS; DELETE FROM OBJECTS;"
  cp "$IN/orvekm.ini.$1" "$HOME_DIR/orvekm.ini"
  if [[ $1 == net ]]; then
    "$BIN/relay-sim" --listen "$PORT" --key "$IN/site.key" "${SIM_ARGS[@]}" >/dev/null &
  else
    "$BIN/relay-sim" --pipe orvek-bench "${SIM_ARGS[@]}" >/dev/null &
  fi
  local sim=$!
  PIDS+=("$sim")
  ORVEK_BENCH_STOCK=1 ORVEK_BENCH_TRACE=1 "$BIN/orvek-psi" --home "$HOME_DIR" 2>"$IN/app.err" &
  local app=$!
  PIDS+=("$app")
  # The resident memory every 0.2 s, read by the shell's own builtins: a
  # sampler that started a program each time took processor time from the run
  # it measures (on two cores, about a tenth of the intake's rate). The read
  # from a pipe nobody writes to is a sleep without a program.
  (
    exec {tick}<> <(:)
    while kill -0 "$app" 2>/dev/null; do
      while read -r key value _; do
        if [[ $key == VmRSS: ]]; then
          t=${EPOCHREALTIME/./}
          echo "$((t / 1000)) $value"
          break
        fi
      done <"/proc/$app/status" 2>/dev/null || break
      read -r -t 0.2 -u "$tick" || true
    done
  ) >"$IN/memory.txt" &
  local sampler=$!
  wait "$sim"
  # The records still in the socket are handled after the sender ends: wait
  # until the device files stop growing.
  local size=-1 same=0 next
  for _ in $(seq 1 240); do
    next=$(files_size)
    if [[ $next == "$size" ]]; then
      same=$((same + 1))
      ((same >= 4)) && break
    else
      same=0
      size=$next
    fi
    sleep 0.25
  done
  APP_HWM=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status")
  kill -TERM "$app"
  wait "$app" || true
  wait "$sampler" || true
  # counted C first F last L paints P maxgap G stall S handled H1 H2: F and L
  # when the rack showed its first and last count, H1 and H2 when the intake
  # handled the first and the last record.
  local trace
  trace=$(grep '^orvek-bench: counted' "$IN/app.err" | tail -1 || true)
  read -r _ _ counted _ first _ last _ paints _ gap _ stall _ handled_first handled_last \
    <<<"${trace:-x x 0 x 0 x 1 x 0 x 0 x 0 x 0 1}"
  stored=$(sqlite3 "$HOME_DIR/orvek.db" "SELECT count(*) FROM PSI_TRAFFIC")
  lines=$(cat "$HOME_DIR"/*.txt | wc -l)
  # From the first to the last record handled, as the floor counts; the rack
  # shows the last count SHOW_LAG ms later (a take-over at most every 200 ms).
  APP_RATE=$(calc "print ($counted > 1 && $handled_last > $handled_first) ? ($counted - 1) * 1000 / ($handled_last - $handled_first) : 0")
  SHOW_LAG=$((last - handled_last))
}

best_floor=0 best_app=0 best_net=0 all_ok=1 net_ok=1 worst_lag=0
for round in $(seq 1 "$ROUNDS"); do
  floor_run
  app_run net
  n=$APP_RATE
  say "round $round: network link $(rate_text "$n"); counted $counted stored $stored lines $lines"
  if [[ $counted != "$RECORDS" || $stored != "$RECORDS" || $lines != "$RECORDS" ]]; then net_ok=0; fi
  if calc "exit !($n > $best_net)"; then best_net=$n; fi
  app_run pipe
  f=$FLOOR_RATE a=$APP_RATE
  say "round $round: floor $(rate_text "$f"), workstation $(rate_text "$a"); counted $counted stored $stored lines $lines"
  if [[ $counted != "$RECORDS" || $stored != "$RECORDS" || $lines != "$RECORDS" ]]; then all_ok=0; fi
  ((SHOW_LAG > worst_lag)) && worst_lag=$SHOW_LAG
  if calc "exit !($f > $best_floor)"; then best_floor=$f; fi
  if calc "exit !($a > $best_app)"; then
    best_app=$a
    best_counts="$counted / $stored / $lines"
    best_paints="journal $paints times, longest gap $gap ms; stall $stall ms"
    best_stall=$stall
    cp "$IN/memory.txt" "$IN/memory-best.txt"
    best_first=$first best_last=$last
  fi
done
ratio=$(calc "printf \"%.2f\", $best_app / $best_floor")
row "intake end to end, $RECORDS records" "$(rate_text "$best_app")" "$(rate_text "$best_floor")" "$ratio" \
  ">= 0.80 of the floor" "$(calc "print ($ratio >= 0.8) ? \"met\" : \"NOT met\"")"
row "  counted / stored / in device files" "$best_counts" "" "" "$RECORDS each, every round" \
  "$([[ $all_ok == 1 ]] && echo met || echo NOT met)"
row "  last count in the rack after its record, worst" "$worst_lag ms" "" "" "< 250 ms" \
  "$(((worst_lag < 250)) && echo met || echo NOT met)"
# Memory: from a quarter into the intake (the journal long at its bound) to its end.
read -r rss_early rss_peak <<<"$(awk -v f="$best_first" -v l="$best_last" '
  { if ($1 >= f + (l - f) / 4 && $1 <= l) { if (early == "") early = $2; if ($2 > peak) peak = $2 } }
  END { print early + 0, peak + 0 }' "$IN/memory-best.txt")"
growth=$(calc "printf \"%.1f\", ($rss_peak - $rss_early) / 1024")
row "  resident memory, peak of the run" "$(calc "printf \"%.0f MB\", $APP_HWM / 1024")" "" "" "" ""
row "  memory growth, last 3/4 of the intake" "$growth MB" "" "" "flat (< 5 MB)" \
  "$(calc "print ($growth < 5) ? \"met\" : \"NOT met\"")"
row "  repaints during the intake" "$best_paints" "" "" "event loop stall < 100 ms" \
  "$(((best_stall < 100)) && echo met || echo NOT met)"
net_ratio=$(calc "printf \"%.2f\", $best_net / $best_app")
row "intake over the network link, loopback" "$(rate_text "$best_net")" "$(rate_text "$best_app") local pipe" \
  "$net_ratio" ">= 0.80 of the local pipe" "$(calc "print ($net_ratio >= 0.8) ? \"met\" : \"NOT met\"")"
row "  counted / stored / in device files" "$([[ $net_ok == 1 ]] && echo "$RECORDS each" || echo "some missing")" "" "" \
  "$RECORDS each, every round" "$([[ $net_ok == 1 ]] && echo met || echo NOT met)"

# ---------------------------------------------------------------- import
say "intake during an import of 100000 factory numbers"
IM=$WORK/import
make_home "$IM/home" "$IM/pipe"
load_stock "$IM/home"
python3 "$ROOT/tests/fixtures/workbooks/make_large.py" "$IM/large.xlsx" 100000
# One record a second from each of the 1000 devices, the bench in daily use.
"$BIN/relay-sim" --pipe orvek-bench --dir "$IM/pipe" --rows $ROWS --cols $COLS --seed $SEED --rate 1 --quiet >/dev/null &
sim=$!
PIDS+=("$sim")
ORVEK_BENCH_STOCK=1 ORVEK_BENCH_IMPORT="$IM/large.xlsx" "$BIN/orvek-psi" --home "$IM/home" 2>"$IM/app.err" &
app=$!
PIDS+=("$app")
import_line=""
for _ in $(seq 1 1200); do
  import_line=$(grep '^orvek-bench: import' "$IM/app.err" || true)
  [[ -n $import_line ]] && break
  sleep 0.5
done
kill -TERM "$app" "$sim" 2>/dev/null || true
wait "$app" "$sim" 2>/dev/null || true
# import P pairs T ms countgap G
read -r _ _ pairs _ import_ms _ _ countgap _ <<<"${import_line:-x x 0 x 0 x x 99999 x}"
row "import of 100000 pairs while 1000 devices send" "$pairs pairs in $import_ms ms" "" "" "100001 pairs stored" \
  "$(((pairs == 100001)) && echo met || echo NOT met)"
row "  longest time without a count in the rack" "$countgap ms" "" "" "< 250 ms" \
  "$(((countgap < 250)) && echo met || echo NOT met)"

# ---------------------------------------------------------------- reports
say "batch reports: 1000 devices, four phases, 1000000 traffic rows"
RP=$WORK/reports
make_home "$RP/home" "$RP/pipe"
# Phases 1-3 last 250 minutes with a record a minute per device; the control
# check lasts 50 minutes with a record every 12 s, so that a device sending an
# event with every record floods it. Some devices lose records or fixes.
sqlite3 "$RP/home/orvek.db" <<'SQL'
BEGIN;
INSERT INTO PSI_stock(id, model, dt, rows, cols) VALUES (1, 1, '2025-03-03 08:00:00.000', 20, 50);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col)
SELECT 1, printf('35276005%07d', i + 1), i / 50 + 1, i % 50 + 1 FROM n;
INSERT INTO PSI_ZNOMERA(id, zn) SELECT ID_DEV, 'ZN' || substr(ID_DEV, -7) FROM PSI_TEST_DEVICES;
INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES
  (1, 1, '2025-03-03 09:00:00.000', '2025-03-03 13:10:00.000'),
  (1, 2, '2025-03-04 09:00:00.000', '2025-03-04 13:10:00.000'),
  (1, 3, '2025-03-05 09:00:00.000', '2025-03-05 13:10:00.000'),
  (1, 4, '2025-03-06 09:00:00.000', '2025-03-06 09:50:00.000');
WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 249),
dev AS (SELECT ID_DEV AS id, rowid - 1 AS i FROM PSI_TEST_DEVICES)
INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)
SELECT dev.id,
       strftime('%Y-%m-%d %H:%M:%f', t.dtstart, printf('+%d seconds', k.j * (CASE WHEN t.test_type = 4 THEN 12 ELSE 60 END) + 6)),
       (t.test_type - 1) * 250 + k.j,
       CASE WHEN dev.i % 97 = 5 THEN k.j % 2 ELSE k.j % 10 <> 0 END,
       6 + k.j % 8, 12 + k.j % 20, 12.0 + (k.j % 5) * 0.1, 24.0,
       CASE WHEN dev.i % 250 = 7 AND t.test_type = 4 THEN 17 WHEN k.j % 50 = 3 THEN 2 ELSE 0 END,
       '57'
FROM dev CROSS JOIN PSI_TESTS t CROSS JOIN k
WHERE NOT (dev.i % 53 = 11 AND k.j % 3 = 0)
ORDER BY dev.id, t.test_type, k.j;
COMMIT;
SQL
# Fill the gaps left by the devices that lose records with rows outside every phase, so that the table holds 1,000,000.
missing=$((1000000 - $(sqlite3 "$RP/home/orvek.db" "SELECT count(*) FROM PSI_TRAFFIC")))
sqlite3 "$RP/home/orvek.db" "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < $missing)
  INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, sign_type)
  SELECT printf('35276005%07d', j % 1000 + 1), strftime('%Y-%m-%d %H:%M:%f', '2025-03-02 09:00:00', printf('+%d seconds', j)),
         j, 1, 8, 20, 12.0, 24.0, 0, '57' FROM k WHERE $missing > 0;"
TOTAL_ROWS=$(sqlite3 "$RP/home/orvek.db" "SELECT count(*) FROM PSI_TRAFFIC")
FLOOR_SQL="SELECT count(*) FROM PSI_TEST_DEVICES d
  JOIN PSI_TESTS t ON t.idstock = d.ID_STOCK AND t.test_type BETWEEN 1 AND 4
  JOIN PSI_TRAFFIC p ON p.id_dev = d.ID_DEV AND p.dt >= t.dtstart AND p.dt <= t.dtend
  WHERE d.ID_STOCK = 1;"
# What the figures need from every row, summed in one pass: how far above the
# floor any SQL computation of the results starts.
SUMS_SQL=${FLOOR_SQL/count(\*)/count(*), total(p.valid), max(p.cnt), min(p.cnt), total(p.gsm), total(p.sats), max(p.power), min(p.power), total(p.event <> 0)}
IN_PHASES=$(sqlite3 "$RP/home/orvek.db" "$FLOOR_SQL")   # also warms the page cache
best_report=999999 best_sql=999999 best_sums=999999 report_ok=1
for round in $(seq 1 "$ROUNDS"); do
  t=$(now_ms)
  sqlite3 "$RP/home/orvek.db" "$SUMS_SQL" >/dev/null
  t0=$(now_ms)
  ((t0 - t < best_sums)) && best_sums=$((t0 - t))
  sqlite3 "$RP/home/orvek.db" "$FLOOR_SQL" >/dev/null
  t1=$(now_ms)
  if ! "$BIN/orvek-tool" --home "$RP/home" report --stock 1 >"$RP/report.out" 2>"$RP/report.err"; then
    report_ok=0
    say "report failed: $(head -3 "$RP/report.err")"
  fi
  t2=$(now_ms)
  say "round $round: floor $((t1 - t0)) ms, reports $((t2 - t1)) ms"
  ((t1 - t0 < best_sql)) && best_sql=$((t1 - t0))
  ((t2 - t1 < best_report)) && best_report=$((t2 - t1))
done
ratio=$(calc "printf \"%.2f\", $best_report / $best_sql")
row "batch reports, 1000 devices, $TOTAL_ROWS rows" "$best_report ms" "$best_sql ms" "$ratio" "<= 2.0 x the floor" \
  "$(calc "print ($ratio <= 2 && $report_ok) ? \"met\" : \"NOT met\"")"
row "  rows inside the phases / files written" "$IN_PHASES / $(wc -l <"$RP/report.out")" "" "" "" ""
row "  one pass summing what the figures read" "$best_sums ms" "$best_sql ms" "$(calc "printf \"%.2f\", $best_sums / $best_sql")" "" ""

# ---------------------------------------------------------------- start-up
say "start-up"
# Milliseconds from the launch to the line "orvek-bench: shown".
startup_ms() {
  local start end="" line
  start=$EPOCHREALTIME
  while IFS= read -r line; do
    if [[ $line == "orvek-bench: shown" ]]; then
      end=$EPOCHREALTIME
      break
    fi
  done < <(ORVEK_BENCH_TRACE=startup "$@" 2>&1 >/dev/null)
  wait $! 2>/dev/null || true
  [[ -n $end ]] && calc "printf \"%.0f\\n\", ($end - $start) * 1000" || echo 99999
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
STARTS=5
for _ in $(seq 1 $STARTS); do
  startup_ms "$BIN/startup_floor" >>"$WORK/start-floor"
  startup_ms "$BIN/orvek-psi" --home "$HOME_DIR" >>"$WORK/start-db"
  startup_ms "$BIN/orvek-psi" --home "$HOME_DIR" --nobase >>"$WORK/start-nobase"
done
s_floor=$(median <"$WORK/start-floor")
for mode in db nobase; do
  s=$(median <"$WORK/start-$mode")
  label=$([[ $mode == db ]] && echo "start-up to the window, database open" || echo "start-up to the window, --nobase")
  row "$label" "$s ms" "$s_floor ms" "$(calc "printf \"%.1f\", $s / $s_floor")" "< 1000 ms" \
    "$(((s < 1000)) && echo met || echo NOT met)"
done

# ---------------------------------------------------------------- table
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
ram=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
echo
echo "Machine: $(nproc) CPUs, $cpu, $ram RAM; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Medians of $STARTS start-ups; best of $ROUNDS rounds for the intake and the reports; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
awk -F'|' '
  { for (i = 1; i <= 6; i++) { c[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR }
  END {
    split("measure|value|floor|ratio|target|status", h, "|")
    for (i = 1; i <= 6; i++) if (length(h[i]) > w[i]) w[i] = length(h[i])
    line = ""; sep = ""
    for (i = 1; i <= 6; i++) { line = line sprintf("| %-" w[i] "s ", h[i]); sep = sep "|" sprintf("%" (w[i] + 2) "s", "") }
    gsub(/ /, "-", sep)
    print line "|"; print sep "|"
    for (r = 1; r <= n; r++) {
      line = ""
      for (i = 1; i <= 6; i++) line = line sprintf("| %-" w[i] "s ", c[r, i])
      print line "|"
    }
  }' "$TABLE"
