#!/bin/sh
# The layers the build keeps: scripts/check-layers.sh SOURCE_DIR LAYER_LINKS BIN_DIR
#  - a file includes only headers of its own layer or of the layers below it
#    (base, device, link, workbook, storage, then bench and reports side by side, then app;
#    workbook stands on base alone);
#    a logic file includes no header of a ui/ folder; the tools include no
#    application or window header;
#  - a logic library links no Qt Widgets, charts or browser engine, and no UI library;
#  - orvek-tool, relay-sim and orvek-workbook-reader load no Qt Widgets, charts or browser engine;
#    orvek-workbook-reader, which opens files from outside, loads no Qt SQL, Qt Network,
#    SQLite or PostgreSQL client either;
#  - Qt's database driver names ("QSQLITE", "QPSQL", "QODBC") appear only in the
#    backend folders of storage and in storage/backend.cpp, which maps a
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
  function rank(layer) {
    if (layer == "base") return 0
    if (layer == "device") return 1
    if (layer == "link") return 1.5
    if (layer == "workbook") return 1.7
    if (layer == "storage") return 2
    if (layer == "bench" || layer == "reports") return 3
    if (layer == "app") return 4
    return -1
  }
  {
    split($0, at, ":")
    file = at[1]; line = at[2]
    header = $0; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
    target = header; sub(/\/.*$/, "", target)
    if (rank(target) < 0) next
    where = file ":" line " includes " header
    split(file, path, "/")
    if (path[1] == "tools") {
      if (target == "app" || header ~ /\/ui\//) print where ": the tools use no application or window code"
      next
    }
    layer = path[2]
    if (rank(target) > rank(layer) || (rank(target) == rank(layer) && target != layer))
      print where ": a layer above or beside " layer
    else if (file !~ /\/ui\// && layer != "app" && header ~ /\/ui\//)
      print where ": a window header in logic code"
  }')
[ -n "$breaches" ] && fail "$breaches"

drivers=$(cd "$ROOT" && grep -rnE --include='*.h' --include='*.cpp' '"Q(SQLITE|PSQL|ODBC)"' src tools |
  grep -vE '^src/storage/(sqlite|postgres|odbc)/|^src/storage/backend\.cpp:')
[ -n "$drivers" ] && fail "a driver name outside the backend folders (ask storage/backend.h):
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

for tool in orvek-tool relay-sim orvek-workbook-reader; do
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
