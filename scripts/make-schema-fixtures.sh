#!/bin/bash
# Makes the databases and spools of every earlier schema version with the
# program's own code of that time, for the tests that open them with today's
# program: tests/fixtures/schema/. Each commit below is built (orvek-tool, and
# a small program that fills a traffic spool through that commit's own spool
# code) from `git archive` in a temporary folder.
#   sqlite-vN.db   orvek-tool db init + add-model, then the rows of rows.sql
#   pg-vN.sql      the same on a throwaway PostgreSQL cluster, as pg_dump wrote it
#   spool-K.db     traffic-spool.db with the rows of spool-writer.cpp
#
#   scripts/make-schema-fixtures.sh [COMMIT...]   (default: every commit below and HEAD)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/tests/fixtures/schema
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvek-fixtures.XXXXXX")
STATE=$WORK/cluster.env
cleanup() { "$ROOT/scripts/pg-cluster.sh" stop "$STATE" >/dev/null 2>&1 || true; rm -rf "$WORK"; }
trap cleanup EXIT

# commit: what it makes (sqlite version, pg version, spool name)
declare -A MAKES=(
  [dcdce7b]="sqlite-v1"
  [8f318ca]="sqlite-v2"
  [7ab1db6]="sqlite-v3 pg-v1"
  [6bba611]="pg-v2"
  [04d743d]="pg-v3 spool-1"
  [HEAD]="sqlite-v4 pg-v4 spool-2"
)
COMMITS=("$@")
[[ ${#COMMITS[@]} -gt 0 ]] || COMMITS=(dcdce7b 8f318ca 7ab1db6 6bba611 04d743d HEAD)

say() { echo "fixtures: $*" >&2; }

build_commit() {
  local commit=$1 src=$WORK/src-$1
  mkdir -p "$src"
  git -C "$ROOT" archive "$commit" | tar -x -C "$src"
  mkdir -p "$src/tools/spool-writer"
  cp "$OUT/spool-writer.cpp" "$src/tools/spool-writer/main.cpp"
  cat >>"$src/CMakeLists.txt" <<'CMAKE'
if(EXISTS ${PROJECT_SOURCE_DIR}/src/storage/traffic/trafficspool.h)
  add_executable(spool-writer tools/spool-writer/main.cpp)
  target_link_libraries(spool-writer PRIVATE orvek_storage)
endif()
CMAKE
  cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCHMARKS=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null 2>&1
  local targets=(orvek-tool)
  [[ -f $src/src/storage/traffic/trafficspool.h ]] && targets+=(spool-writer)
  cmake --build "$src/build" --parallel "$(nproc)" --target "${targets[@]}" >/dev/null
  echo "$src/build/bin"
}

sqlite_fixture() {
  local bin=$1 name=$2 home=$WORK/home-$2
  mkdir -p "$home"
  printf '[DB]\r\nProvider=Provider=SQLite;Data Source=orvek.db\r\n' >"$home/orvekm.ini"
  "$bin/orvek-tool" --home "$home" db init >/dev/null
  "$bin/orvek-tool" --home "$home" db add-model "Трекер-1" >/dev/null
  "$bin/orvek-tool" --home "$home" db add-model "Трекер-2" >/dev/null
  sqlite3 "$home/orvek.db" <"$OUT/rows.sql"
  sqlite3 "$home/orvek.db" "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;" >/dev/null
  cp "$home/orvek.db" "$OUT/$name.db"
}

pg_fixture() {
  local bin=$1 name=$2 home=$WORK/home-$2 db=${2//-/_}
  if [[ ! -f $STATE ]]; then
    "$ROOT/scripts/pg-cluster.sh" start "$STATE" >/dev/null
  fi
  set -a; . "$STATE"; set +a
  mkdir -p "$home"
  psql -X -q -d postgres -c "CREATE DATABASE $db"
  printf '[DB]\r\nProvider=Provider=PostgreSQL;Data Source=%s,%s;Initial Catalog=%s\r\nUser=%s\r\nPassword=%s\r\n' \
    "$PGHOST" "$PGPORT" "$db" "$PGUSER" "$PGPASSWORD" >"$home/orvekm.ini"
  "$bin/orvek-tool" --home "$home" db init >/dev/null
  "$bin/orvek-tool" --home "$home" db add-model "Трекер-1" >/dev/null
  "$bin/orvek-tool" --home "$home" db add-model "Трекер-2" >/dev/null
  psql -X -q -v ON_ERROR_STOP=1 -d "$db" -f "$OUT/rows.sql"
  pg_dump --no-owner --no-privileges --quote-all-identifiers -d "$db" >"$OUT/$name.sql"
}

for commit in "${COMMITS[@]}"; do
  say "building $commit"
  bin=$(build_commit "$commit")
  for make in ${MAKES[$commit]}; do
    say "$commit: $make"
    case $make in
      sqlite-*) sqlite_fixture "$bin" "$make" ;;
      pg-*) pg_fixture "$bin" "$make" ;;
      spool-*) rm -f "$OUT/$make.db"*; "$bin/spool-writer" "$OUT/$make.db"
               sqlite3 "$OUT/$make.db" "PRAGMA journal_mode = DELETE;" >/dev/null ;;
    esac
  done
  rm -rf "$WORK/src-$commit"
done
say "written into $OUT"
