#!/bin/bash
# Soak run of the workstation: relay-sim sends for a 20 x 50 rack (1000
# devices) at 2 records a second each for 10 minutes, to orvek-psi (Release
# build, offscreen, embedded database, traffic recorded) with the stock
# loaded, a phase open and the journal page shown. Prints:
#  - resident memory after the first minute, its highest value afterwards and
#    at the end (flat: growth below 5 MB);
#  - the share of one core the workstation used after the first minute;
#  - records sent by relay-sim against those counted in the rack, stored in
#    PSI_TRAFFIC and written to the device files.
#
#   benchmarks/soak.sh    environment: SOAK_SECONDS (600), SOAK_RATE (2),
#                         BENCH_BUILD (ROOT/build-bench), BENCH_KEEP (keep the work folder)
set -euo pipefail

NAME=soak
# shellcheck source=scripts/benchsetup.sh
source "$(dirname "$0")/../scripts/benchsetup.sh"
SECONDS_RUN=${SOAK_SECONDS:-600}
RATE=${SOAK_RATE:-2}

build_release orvek-psi orvek-tool relay-sim patterns
start_work
HOME_DIR=$WORK/home
PIPE_DIR=$WORK/pipe
make_home "$HOME_DIR" "$PIPE_DIR"
load_stock "$HOME_DIR"

ORVEK_BENCH_STOCK=1 ORVEK_BENCH_TRACE=1 "$BIN/orvek-psi" --home "$HOME_DIR" 2>"$WORK/app.err" &
APP=$!
PIDS+=("$APP")
"$BIN/relay-sim" --pipe "orvek-$NAME" --dir "$PIPE_DIR" --rows $ROWS --cols $COLS --seed $SEED --rate "$RATE" \
  --duration "$SECONDS_RUN" --once --quiet >"$WORK/sent.txt" &
SIM=$!
PIDS+=("$SIM")

# Every 10 s: seconds since the start, resident kB, CPU ticks used.
say "$((ROWS * COLS)) devices at $RATE records/s for $SECONDS_RUN s"
START=$SECONDS
while kill -0 "$SIM" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$APP/status")
  ticks=$(awk '{ print $14 + $15 }' "/proc/$APP/stat")
  echo "$((SECONDS - START)) $rss $ticks" >>"$WORK/samples.txt"
  sleep 10
done
wait "$SIM" || true
sleep 3
kill -TERM "$APP"
wait "$APP" || true

sent=$(awk -F'\t' '{ s += $2 } END { print s + 0 }' "$WORK/sent.txt")
trace=$(grep '^orvek-bench: counted' "$WORK/app.err" | tail -1 || true)
read -r _ _ counted _ <<<"${trace:-x x 0}"
stored=$(sqlite3 "$HOME_DIR/orvek.db" "SELECT count(*) FROM PSI_TRAFFIC")
lines=$(cat "$HOME_DIR"/*.txt | wc -l)
read -r t1 rss1 ticks1 <<<"$(awk '$1 >= 60 { print; exit }' "$WORK/samples.txt")"
read -r t2 rss2 ticks2 <<<"$(tail -1 "$WORK/samples.txt")"
peak=$(awk '$1 >= 60 && $2 > p { p = $2 } END { print p + 0 }' "$WORK/samples.txt")
echo
echo "Machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo);" \
  "load average at the end $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Soak: $((ROWS * COLS)) devices x $RATE records/s for $SECONDS_RUN s, phase open, journal shown"
awk -v r1="$rss1" -v p="$peak" -v r2="$rss2" -v t1="$t1" -v t2="$t2" -v c1="$ticks1" -v c2="$ticks2" \
  -v hz="$(getconf CLK_TCK)" 'BEGIN {
  printf "resident memory at %d s %.1f MB, highest after it %.1f MB, at %d s %.1f MB: growth %.1f MB (%s)\n",
    t1, r1 / 1024, p / 1024, t2, r2 / 1024, (p - r1) / 1024, (p - r1) < 5120 ? "flat" : "NOT flat"
  printf "share of one core from %d s to %d s: %.1f %%\n", t1, t2, (c2 - c1) / hz * 100 / (t2 - t1)
}'
echo "records sent $sent, counted $counted, stored $stored, in device files $lines" \
  "($([[ $sent == "$counted" && $sent == "$stored" && $sent == "$lines" ]] && echo "all" || echo "NOT all"))"
