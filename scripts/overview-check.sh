#!/bin/bash
# The department overview checked the way a site would use it, on this machine:
#  - a throwaway PostgreSQL cluster with one database for the department;
#  - two workstations (orvek-psi, offscreen), each with its own program folder
#    naming that server and its own relay-sim: each first tests a stock of
#    the morning through phase 1 (a few devices never heard, some fixes not
#    valid) and finishes it, then tests a second stock, in phase 1 now;
#  - orvek-overview as the README starts it at a site: a self-signed
#    certificate, a password, --listen on the address of a veth pair;
#  - "another computer": a network namespace at the other end of the pair, in
#    which curl and headless Chromium reach the overview over that address.
# It checks that a request without the password is refused, that both racks
# count live (two reads of the event stream some seconds apart) and that the
# day's yields and failure causes are served, and takes pictures of the page:
#   OUT/overview-refused.png   the page asked for without the password
#   OUT/overview-live-1.png    both racks counting, and some seconds later
#   OUT/overview-live-2.png
#   OUT/overview.png           the whole page: the racks, the stocks finished today,
#                              the yields and the failure Pareto of the day
#
#   scripts/overview-check.sh [OUT]    OUT: docs/ of the tree by default
#   environment: BUILD (ROOT/build), CHECK_NO_BUILD (set: binaries as they are),
#                BENCH_KEEP (set: the work folder stays)
# Needs root (ip netns) and chromium, curl, openssl, psql.
set -euo pipefail

NAME=overview-check
BENCH_BUILD=${BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
. "$(dirname "$0")/benchsetup.sh"
OUT=$(realpath -m "${1:-$ROOT/docs}")
ROWS=8
COLS=10
MORNING_SECONDS=25
HOST_IP=10.77.0.1
PEER_IP=10.77.0.2
PORT=8443
NS=orvek-ov-$$
VETH=ovh$$
PEER=ovn$$

fail() { say "FAILED: $*"; exit 1; }

if [[ -z ${CHECK_NO_BUILD:-} ]]; then
  say "building in $BUILD"
  cmake --build "$BUILD" --target orvek-psi orvek-tool relay-sim patterns orvek-overview -j2 >/dev/null
fi
mkdir -p "$OUT"

start_work
STATE=$WORK/cluster.env
# The processes, the namespace and the cluster go; then the work folder.
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$NS" 2>/dev/null || true
  ip link del "$VETH" 2>/dev/null || true
  "$ROOT/scripts/pg-cluster.sh" stop "$STATE" || true
  if [[ -n ${BENCH_KEEP:-} ]]; then say "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}

say "starting a throwaway PostgreSQL cluster"
"$ROOT/scripts/pg-cluster.sh" start "$STATE"
set -a
. "$STATE"
set +a
sql() { psql -X -q -v ON_ERROR_STOP=1 -d dept "$@"; }
scalar() { sql -tA -c "$1"; }
psql -X -q -d postgres -c "CREATE DATABASE dept"

# A program folder naming the department's database; its pipe in DIR/pipe.
make_home() {
  local home=$1
  mkdir -p "$home/pipe"
  printf '[DB]\r\nProvider=Provider=PostgreSQL;Data Source=%s,%s;Initial Catalog=dept\r\nUser=%s\r\nPassword=%s\r\nRecordTraffic=1\r\n[Server]\r\nPipeName=orvek-relay\r\nPipeDir=%s\r\n' \
    "$PGHOST" "$PGPORT" "$PGUSER" "$PGPASSWORD" "$home/pipe" >"$home/orvekm.ini"
  chmod 600 "$home/orvekm.ini"
  cp -r "$BIN/PATTERNS" "$home/"
}
make_home "$WORK/ws1"
make_home "$WORK/ws2"
make_home "$WORK/overview"
"$BIN/orvek-tool" --home "$WORK/ws1" db init >/dev/null
"$BIN/orvek-tool" --home "$WORK/ws1" db add-model "Маяк-2" >/dev/null
"$BIN/orvek-tool" --home "$WORK/ws1" db add-model "Трек-5" >/dev/null

# A stock of model $1 dated today with the rack relay-sim makes of seed $2,
# in phase 1 from now; prints its number.
new_stock() {
  local model=$1 seed=$2 stock
  stock=$(scalar "INSERT INTO PSI_stock(model, dt, rows, cols) VALUES ($model, localtimestamp(3), $ROWS, $COLS) RETURNING id" | head -1)
  "$BIN/relay-sim" --rows $ROWS --cols $COLS --seed "$seed" --print-ids |
    awk -v s="$stock" -v cols=$COLS '{ n = NR - 1; printf "INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (%d, \047%s\047, %d, %d);\n", s, $1, int(n / cols) + 1, n % cols + 1 }' |
    sql
  sql -c "SELECT PSI_NEWTEST(1, $stock)" >/dev/null
  echo "$stock"
}

# Workstation $1 tests stock $2 with relay-sim's arguments after it; the pids
# go to SIM and APP.
start_workstation() {
  local home=$WORK/$1 stock=$2
  shift 2
  "$BIN/relay-sim" --pipe orvek-relay --dir "$home/pipe" --rows $ROWS --cols $COLS "$@" >/dev/null 2>>"$home/sim.err" &
  SIM=$!
  PIDS+=("$SIM")
  ORVEK_BENCH_STOCK=$stock "$BIN/orvek-psi" --home "$home" 2>>"$home/app.err" &
  APP=$!
  PIDS+=("$APP")
}

stop() { kill -TERM "$@" 2>/dev/null || true; for pid in "$@"; do wait "$pid" 2>/dev/null || true; done; }

say "the morning: each workstation tests a stock for $MORNING_SECONDS s and finishes phase 1"
m1=$(new_stock 1 1111100)
m2=$(new_stock 2 2222200)
# A few devices are never heard: relay-sim sends for the others only.
"$BIN/relay-sim" --rows $ROWS --cols $COLS --seed 1111100 --print-ids | sed '3d;17d;42d;66d' >"$WORK/m1.ids"
"$BIN/relay-sim" --rows $ROWS --cols $COLS --seed 2222200 --print-ids | sed '8d;55d' >"$WORK/m2.ids"
start_workstation ws1 "$m1" --ids "$WORK/m1.ids" --rate 2 --invalid 12 --random-seed 7
sims=("$SIM") apps=("$APP")
start_workstation ws2 "$m2" --ids "$WORK/m2.ids" --rate 2 --invalid 4 --random-seed 9
sims+=("$SIM") apps+=("$APP")
sleep "$MORNING_SECONDS"
stop "${sims[@]}"
sleep 2
stop "${apps[@]}"
sql -c "SELECT PSI_CloseTest(1, $m1), PSI_CloseTest(1, $m2)" >/dev/null
morning_rows=$(scalar "SELECT count(*) FROM PSI_TRAFFIC")
say "morning stocks $m1 and $m2 finished with $morning_rows messages"
[[ $morning_rows -gt 0 ]] || fail "no messages reached the server in the morning"

say "now: each workstation tests a second stock, phase 1 running"
n1=$(new_stock 1 1111200)
n2=$(new_stock 2 2222300)
start_workstation ws1 "$n1" --seed 1111200 --rate 1
start_workstation ws2 "$n2" --seed 2222300 --rate 1

say "the overview as a site starts it: certificate, password, --listen $HOST_IP:$PORT"
ip netns add "$NS"
ip link add "$VETH" type veth peer name "$PEER"
ip link set "$PEER" netns "$NS"
ip addr add "$HOST_IP/24" dev "$VETH"
ip link set "$VETH" up
ip netns exec "$NS" ip addr add "$PEER_IP/24" dev "$PEER"
ip netns exec "$NS" ip link set "$PEER" up
ip netns exec "$NS" ip link set lo up
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj /CN=overview -addext "subjectAltName=IP:$HOST_IP" \
  -keyout "$WORK/overview/overview.key" -out "$WORK/overview/overview.crt" 2>/dev/null
PASSWORD=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
echo "$PASSWORD" | "$BIN/orvek-overview" --home "$WORK/overview" --set-password 2>>"$WORK/overview.log"
"$BIN/orvek-overview" --home "$WORK/overview" --listen "$HOST_IP:$PORT" \
  --cert "$WORK/overview/overview.crt" --key "$WORK/overview/overview.key" 2>>"$WORK/overview.log" &
PIDS+=("$!")
URL=https://$HOST_IP:$PORT

# From the other computer.
remote() { ip netns exec "$NS" "$@"; }
for _ in $(seq 1 50); do
  remote curl -s -o /dev/null --cacert "$WORK/overview/overview.crt" "$URL/" && break
  sleep 0.2
done

# The sum of the counts of each rack in the first announcement of the event stream.
rack_sums() {
  remote curl -s -N --max-time 4 --cacert "$WORK/overview/overview.crt" -u "shift:$PASSWORD" "$URL/events" |
    sed -n 's/^data: //p' | head -1 |
    python3 -c 'import json, sys
page = json.loads(sys.stdin.read())
print(" ".join(str(sum(c[1] for c in r["cells"])) for r in page["racks"]))'
}

# A picture of the page from the other computer once it shows its data: URL,
# file, window height, and what to wait for (JavaScript; the racks and the
# figures by default). The browser is told to take the self-signed certificate
# as a person would, after its warning.
ALL_SHOWN="document.querySelector('[data-changed-at]') && document.body.dataset.statsAt"
picture() {
  remote env ORVEK_CHROMIUM_ARGS=--ignore-certificate-errors \
    "$ROOT/scripts/page-picture.py" "$1" "$2" 1280 "$3" "${4:-$ALL_SHOWN}" 30 || fail "no picture $2"
}

say "without the password: refused"
status=$(remote curl -s -o /dev/null -w '%{http_code}' --cacert "$WORK/overview/overview.crt" "$URL/")
[[ $status == 401 ]] || fail "the page without the password answered $status"
status=$(remote curl -s -o /dev/null -w '%{http_code}' --cacert "$WORK/overview/overview.crt" -u "shift:wrong" "$URL/")
[[ $status == 401 ]] || fail "the page with a wrong password answered $status"
# A headless browser shows no password box: the picture is of the exchange,
# as curl on the other computer sees it.
{
  echo '<!DOCTYPE html><meta charset="utf-8"><body style="font: 14px monospace; margin: 16px; white-space: pre-wrap">'
  echo "$ curl -i --cacert overview.crt $URL/"
  remote curl -s -i --cacert "$WORK/overview/overview.crt" "$URL/" | tr -d '\r' | sed 's/&/\&amp;/g; s/</\&lt;/g'
} >"$WORK/refused.html"
picture "file://$WORK/refused.html" "$OUT/overview-refused.png" 300 true

say "both racks counting"
sleep 6
read -r a1 b1 < <(rack_sums)
picture "https://shift:$PASSWORD@$HOST_IP:$PORT/" "$OUT/overview-live-1.png" 900
sleep 8
read -r a2 b2 < <(rack_sums)
picture "https://shift:$PASSWORD@$HOST_IP:$PORT/" "$OUT/overview-live-2.png" 900
say "rack counts: $a1 -> $a2 and $b1 -> $b2"
[[ $a2 -gt $a1 && $b2 -gt $b1 ]] || fail "the racks did not count"

say "the day's figures"
today=$(date +%F)
stats=$(remote curl -s --cacert "$WORK/overview/overview.crt" -u "shift:$PASSWORD" "$URL/api/stats?from=$today&to=$today")
echo "$stats" | python3 -c 'import json, sys
s = json.loads(sys.stdin.read())
assert "error" not in s, s.get("error")
assert len(s["finished"]) == 2, s["finished"]
assert len(s["yield"]) == 2, s["yield"]
assert any(m["causes"] for m in s["pareto"]), s["pareto"]
for y in s["yield"]:
    print("overview-check: yield", y["model"], y["firstGood"], "of", y["first"], "=", y["yield"], file=sys.stderr)
for m in s["pareto"]:
    print("overview-check: failures", m["model"], [(c["cause"], c["count"]) for c in m["causes"]], file=sys.stderr)'
picture "https://shift:$PASSWORD@$HOST_IP:$PORT/?from=$today&to=$today" "$OUT/overview.png" 1180

grep -q 'отказ' "$WORK/overview.log" || fail "the refusals were not logged"
say "refusals in the log: $(grep -c 'отказ' "$WORK/overview.log")"
say "all checks passed; pictures in $OUT"
