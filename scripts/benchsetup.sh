# Shared by scripts/bench.sh and benchmarks/soak.sh (sourced, bash). Set NAME
# first: it names the messages, the work folder and the pipe "orvek-NAME".
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
BIN=$BUILD/bin
ROWS=20
COLS=50
SEED=3527600500

say() { echo "$NAME: $*" >&2; }

# Builds the named targets of the tree, configured as Release when new (a tree
# given in BENCH_BUILD keeps its build type).
build_release() {
  say "building $BUILD"
  if [[ -f $BUILD/CMakeCache.txt ]]; then
    cmake -S "$ROOT" -B "$BUILD" >/dev/null
  else
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$BUILD" --parallel "$(nproc)" --target "$@" >/dev/null
}

# A work folder with its own pipe folder, removed at the end with the
# processes listed in PIDS (BENCH_KEEP keeps the folder).
start_work() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvek-$NAME.XXXXXX")
  PIDS=()
  trap cleanup EXIT
  export QT_QPA_PLATFORM=offscreen
  export XDG_RUNTIME_DIR=$WORK/run
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [[ -n ${BENCH_KEEP:-} ]]; then say "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}

# A program folder with the embedded database, one model and orvekm.ini naming the pipe.
make_home() {
  local home=$1 pipe_dir=$2
  mkdir -p "$home" "$pipe_dir"
  printf '[DB]\r\nProvider=\r\nRecordTraffic=1\r\n[Server]\r\nPipeName=orvek-%s\r\nPipeDir=%s\r\n' "$NAME" "$pipe_dir" \
    >"$home/orvekm.ini"
  cp -r "$BIN/PATTERNS" "$home/"
  "$BIN/orvek-tool" --home "$home" db init >/dev/null 2>&1
  "$BIN/orvek-tool" --home "$home" db add-model "Bench" >/dev/null 2>&1
}

# Stock 1: the ROWS x COLS rack relay-sim generates from SEED. A phase is
# running, as in daily use: every stored record also adds to its sums.
load_stock() {
  local home=$1
  {
    echo "BEGIN;"
    echo "INSERT INTO PSI_stock(id, model, dt, rows, cols) VALUES (1, 1, '2025-03-03 08:00:00.000', $ROWS, $COLS);"
    "$BIN/relay-sim" --rows $ROWS --cols $COLS --seed $SEED --print-ids |
      awk -v cols=$COLS '{ n = NR - 1; printf "INSERT INTO PSI_TEST_DEVICES VALUES (1, \047%s\047, %d, %d);\n", $1, int(n / cols) + 1, n % cols + 1 }'
    echo "INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (1, 1, '2025-03-03 09:00:00.000', NULL);"
    echo "COMMIT;"
  } | sqlite3 "$home/orvek.db"
}
