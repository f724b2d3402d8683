#!/bin/bash
# Makes the databases and spools of each earlier schema version with the
# program's own storage code of that time, for the tests that open them with
# today's program: tests/fixtures/schema/. For each commit below, the schema
# (or spool) source of that commit and the sources it includes are compiled
# with a small driver (fixture-maker.cpp), which creates the schema or fills
# the spool as that version of the program did; rows.sql then adds the rows.
#   sqlite-vN.db   the embedded database of schema version N
#   pg-vN.sql      a server database of schema version N, as pg_dump wrote it
#   spool-N.db     traffic-spool.db with the rows of fixture-maker.cpp
#
#   scripts/make-schema-fixtures.sh [NAME...]   (default: every fixture below)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/tests/fixtures/schema
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvek-fixtures.XXXXXX")
STATE=$WORK/cluster.env
cleanup() { "$ROOT/scripts/pg-cluster.sh" stop "$STATE" >/dev/null 2>&1 || true; rm -rf "$WORK"; }
trap cleanup EXIT

# fixture: the commit whose code makes it (HEAD: the code checked out now)
declare -A COMMIT=(
  [sqlite-v1]=dcdce7b [sqlite-v2]=8f318ca [sqlite-v3]=7ab1db6 [sqlite-v4]=HEAD
  [pg-v1]=7ab1db6 [pg-v2]=6bba611 [pg-v3]=04d743d [pg-v4]=f782fb0 [pg-v5]=1caf2bb
  [spool-1]=04d743d [spool-2]=HEAD
)
NAMES=("$@")
[[ ${#NAMES[@]} -gt 0 ]] || NAMES=(sqlite-v1 sqlite-v2 sqlite-v3 sqlite-v4 pg-v1 pg-v2 pg-v3 pg-v4 pg-v5 spool-1 spool-2)
say() { echo "fixtures: $*" >&2; }

# The .cpp files of our own that FILE needs: its own and those of every header
# of src/ it includes, followed through their includes; a class with signals
# (which would need moc) is only ever included for a plain type beside it.
closure() {
  local src=$1 todo=("$2") seen=" " file header
  while [[ ${#todo[@]} -gt 0 ]]; do
    file=${todo[0]}
    todo=("${todo[@]:1}")
    [[ $seen == *" $file "* || ! -f $src/$file ]] && continue
    seen+="$file "
    for header in $(grep -o '#include "[^"]*"' "$src/$file" | cut -d'"' -f2); do
      [[ -f $src/src/$header ]] || continue
      todo+=("src/$header")
      grep -q Q_OBJECT "$src/src/$header" || todo+=("src/${header%.h}.cpp")
    done
  done
  for file in $seen; do [[ $file == *.cpp ]] && echo "$src/$file"; done
}

# Builds the fixture maker for KIND (sqlite, pg, spool) from COMMIT's sources.
build_maker() {
  local kind=$1 commit=$2 src=$WORK/src-$2 header
  if [[ ! -d $src ]]; then
    mkdir -p "$src"
    git -C "$ROOT" archive "$commit" | tar -x -C "$src"
    mkdir -p "$src/generated/base"
    sed 's/@ORVEK_VERSION@/fixture/; s/@PROJECT_VERSION@/fixture/' "$src/src/base/version.h.in" \
      >"$src/generated/base/version.h"
  fi
  case $kind in
    sqlite) header=$(cd "$src/src" && ls storage/schema.h storage/sqlite/sqliteschema.h 2>/dev/null | head -1) ;;
    pg) header=$(cd "$src/src" && ls storage/pgschema.h storage/postgres/pgschema.h 2>/dev/null | head -1) ;;
    spool) header=storage/traffic/trafficspool.h ;;
  esac
  printf '#include "%s"\n' "$header" >"$src/maker-$kind.h"
  cp "$OUT/fixture-maker.cpp" "$src/maker-$kind.cpp"
  local sources
  sources=$( (closure "$src" "src/$header"; closure "$src" "src/${header%.h}.cpp") | sort -u)
  # shellcheck disable=SC2046,SC2086
  g++ -std=c++20 -O1 -fPIC -DMAKER_$(echo "$kind" | tr a-z A-Z) -include "$src/maker-$kind.h" \
    -I"$src/src" -I"$src/generated" "$src/maker-$kind.cpp" $sources \
    $(pkg-config --cflags --libs Qt6Core Qt6Sql sqlite3) -o "$src/maker-$kind"
  echo "$src/maker-$kind"
}

pg_database() {
  if [[ ! -f $STATE ]]; then
    "$ROOT/scripts/pg-cluster.sh" start "$STATE" >/dev/null
  fi
  set -a; . "$STATE"; set +a
  psql -X -q -d postgres -c "CREATE DATABASE $1"
}

for name in "${NAMES[@]}"; do
  commit=${COMMIT[$name]}
  say "$name from $commit"
  case $name in
    sqlite-*)
      maker=$(build_maker sqlite "$commit")
      rm -f "$WORK/orvek.db"
      "$maker" "$WORK/orvek.db"
      sqlite3 "$WORK/orvek.db" <"$OUT/rows.sql"
      sqlite3 "$WORK/orvek.db" "PRAGMA journal_mode = DELETE;" >/dev/null
      cp "$WORK/orvek.db" "$OUT/$name.db" ;;
    pg-*)
      maker=$(build_maker pg "$commit")
      db=fixture_${name//-/_}
      pg_database "$db"
      "$maker" "$db"
      psql -X -q -v ON_ERROR_STOP=1 -d "$db" -f "$OUT/rows.sql"
      pg_dump --no-owner --no-privileges -d "$db" >"$OUT/$name.sql" ;;
    spool-*)
      maker=$(build_maker spool "$commit")
      rm -f "$OUT/$name.db"*
      "$maker" "$OUT/$name.db"
      sqlite3 "$OUT/$name.db" "PRAGMA journal_mode = DELETE;" >/dev/null ;;
  esac
done
say "written into $OUT"
