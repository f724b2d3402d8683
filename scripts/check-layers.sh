#!/bin/sh
# The layers the build keeps: scripts/check-layers.sh SOURCE_DIR LAYER_LINKS BIN_DIR
#  - a file includes only headers of its own layer or of the layers it stands on:
#      base
#      device    on base
#      link      on base, device
#      workbook  on base
#      storage   on base, workbook
#      bench     on base, device, link, workbook, storage
#      reports   on base, device, workbook, storage
#      app       on all of them
#    a logic file includes no header of a ui/ folder; the tools include no
#    application or window header;
#  - the folders of one layer include each other one way only: no folder
#    reaches back to itself through the includes of the others;
#  - storage/sqlite/ and storage/postgres/ are storage's own: nothing outside
#    src/storage (and its tests) includes them;
#  - a logic library links no Qt Widgets, charts or browser engine, and no UI library;
#  - orvek-tool, relay-sim, orvek-workbook-reader and orvek-overview load no Qt Widgets,
#    charts or browser engine; orvek-workbook-reader, which opens files from outside,
#    loads no Qt SQL, Qt Network, SQLite or PostgreSQL client either;
#  - Qt's database driver names ("QSQLITE", "QPSQL", "QODBC") appear only in the
#    backend folders of storage and in storage/sql/backend.cpp, which maps a
#    connection to its backend; everything else asks the backend value.
# Prints every breach and exits 1 when there is one.
ROOT=$1
LINKS=$2
BIN=$3
status=0
fail() {
  echo "layers: $*"
  status=1
}

# One pass over every include of src/ and tools/: FILE:LINE:#include "layer/..."
breaches=$(cd "$ROOT" && grep -rn --include='*.h' --include='*.cpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]*/' src tools | awk '
  BEGIN {
    split("base device link workbook storage bench reports app", known, " ")
    for (i in known) layer_known[known[i]] = 1
    on["device"] = " base "
    on["link"] = " base device "
    on["workbook"] = " base "
    on["storage"] = " base workbook "
    on["bench"] = " base device link workbook storage "
    on["reports"] = " base device workbook storage "
    on["app"] = " base device link workbook storage bench reports "
  }
  function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
  {
    split($0, at, ":")
    file = at[1]; line = at[2]
    header = $0; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
    target = header; sub(/\/.*$/, "", target)
    if (!(target in layer_known)) next
    where = file ":" line " includes " header
    split(file, path, "/")
    if (path[1] == "tools") {
      if (target == "app" || header ~ /\/ui\//) print where ": the tools use no application or window code"
      next
    }
    layer = path[2]
    if (target != layer && index(on[layer], " " target " ") == 0)
      print where ": " layer " does not stand on " target
    else if (file !~ /\/ui\// && layer != "app" && header ~ /\/ui\//)
      print where ": a window header in logic code"
    if (target == layer && target != "") {
      from = folder(substr(file, 5)); to = folder(header)
      if (from != to && !((from, to) in edge)) {
        edge[from, to] = where
        nodes[from] = 1; nodes[to] = 1
      }
    }
  }
  END {
    # Which folder reaches which through the includes (few folders: a full closure).
    for (a in nodes) for (b in nodes) reach[a, b] = ((a, b) in edge)
    for (k in nodes) for (a in nodes) if (reach[a, k]) for (b in nodes) if (reach[k, b]) reach[a, b] = 1
    for (pair in edge) {
      split(pair, ends, SUBSEP)
      if (reach[ends[2], ends[1]])
        print edge[pair] ": a folder cycle, " ends[2] "/ reaches " ends[1] "/ again"
    }
  }' | sort)
[ -n "$breaches" ] && fail "$breaches"

private=$(cd "$ROOT" && grep -rn --include='*.h' --include='*.cpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"storage/\(sqlite\|postgres\)/' src tools tests benchmarks fuzz |
  grep -vE '^(src|tests)/storage/')
[ -n "$private" ] && fail "a backend header of storage outside storage (ask the storage root):
$private"

drivers=$(cd "$ROOT" && grep -rnE --include='*.h' --include='*.cpp' '"Q(SQLITE|PSQL|ODBC)"' src tools |
  grep -vE '^src/storage/(sqlite|postgres|odbc)/|^src/storage/sql/backend\.cpp:')
[ -n "$drivers" ] && fail "a driver name outside the backend folders (ask storage/sql/backend.h):
$drivers"

if [ ! -s "$LINKS" ]; then
  fail "no list of library links at $LINKS"
else
  while IFS= read -r entry; do
    library=${entry%%:*}
    case $library in *_ui | orvek_app | "") continue ;; esac
    for link in ${entry#*:}; do
      case $link in
        Qt6::Widgets | Qt6::Charts | Qt6::WebEngine* | *_ui | orvek_app)
          fail "the logic library $library links $link" ;;
      esac
    done
  done <"$LINKS"
fi

for tool in orvek-tool relay-sim orvek-workbook-reader orvek-overview; do
  if [ ! -x "$BIN/$tool" ]; then
    fail "$BIN/$tool is not built"
    continue
  fi
  loaded=$(ldd "$BIN/$tool" | grep -E 'libQt6(Widgets|Charts|WebEngine)' | awk '{print $1}' | tr '\n' ' ')
  [ -n "$loaded" ] && fail "$tool loads $loaded"
done
if [ -x "$BIN/orvek-workbook-reader" ]; then
  loaded=$(ldd "$BIN/orvek-workbook-reader" | grep -E 'libQt6(Sql|Network)|libsqlite3|libpq' | awk '{print $1}' | tr '\n' ' ')
  [ -n "$loaded" ] && fail "orvek-workbook-reader loads $loaded: it links base and workbook alone"
fi

[ $status -eq 0 ] && echo "layers: every include and link keeps to its layer"
exit $status
