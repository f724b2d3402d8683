#!/bin/bash
# Run inside the clean root by scripts/package-test.sh as an ordinary user who
# has never started the workstation: the installed programs answer --version,
# the desktop entry starts a program on the PATH, and `orvek-psi --demo`
# (relay-sim from orvek-relay-sim sending) counts records and stores them in
# the user's data folder.
set -euo pipefail
say() { echo "package-test: $*" >&2; }
cd "$HOME"
DATA=$HOME/.local/share/orvek-psi
export XDG_RUNTIME_DIR=$HOME/.run
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

for program in orvek-psi orvek-tool relay-sim /usr/lib/orvek-psi/orvek-pdf /usr/lib/orvek-psi/orvek-workbook-reader; do
  version=$("$program" --version 2>&1 | tail -1)
  say "$version"
  [[ $version == "$(basename "$program") "[0-9]* ]] || { say "$program --version"; exit 1; }
done
exec_line=$(grep '^Exec=' /usr/share/applications/ru.orvek.psi.desktop)
command -v "${exec_line#Exec=}" >/dev/null
orvek-tool db models 2>&1 | grep -q "папка программы $DATA (папка данных пользователя)" \
  || { say "orvek-tool does not use $DATA"; exit 1; }

say "orvek-psi --demo under xvfb-run as $(id -un)"
export ORVEK_BENCH_STOCK=1 ORVEK_BENCH_TRACE=1
xvfb-run -a -s "-screen 0 1280x800x24" sh -c 'orvek-psi --demo & echo $! >"$HOME/psi.pid"; wait' 2>"$HOME/psi.err" &
app=$!
# Records are counted and written to the device files of the data folder.
for _ in $(seq 1 120); do
  compgen -G "$DATA/*.txt" >/dev/null && break
  sleep 0.5
done
sleep 2
kill -TERM "$(cat "$HOME/psi.pid")" || true
wait "$app" || true
counted=$(grep -o 'orvek-bench: counted [0-9]*' "$HOME/psi.err" | tail -1 | awk '{ print $3 }')
lines=$(cat "$DATA"/*.txt 2>/dev/null | wc -l)
say "counted ${counted:-0}, device file lines $lines, data folder: $(ls "$DATA" | tr '\n' ' ')"
if [[ ${counted:-0} -lt 1 || $lines -lt 1 || ! -f $DATA/orvek.db || ! -d $DATA/PATTERNS ]]; then
  sed 's/^/package-test: orvek-psi: /' "$HOME/psi.err" >&2
  exit 1
fi

# The helper processes where the package put them: the PDF renderer for the
# reports of the demo stock, the workbook reader for an import.
orvek-tool report --stock 1 --pdf >"$HOME/report.out"
pdf=$(grep -m1 '\.pdf$' "$HOME/report.out" || true)
[[ -n $pdf && -s $pdf ]] || { say "no PDF report: $(cat "$HOME/report.out")"; exit 1; }
orvek-tool import /tmp/orvek/serials.xlsx >"$HOME/import.out"
say "PDF report $pdf; import: $(tail -1 "$HOME/import.out")"
