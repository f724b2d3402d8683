#!/bin/sh
# Installs what is needed, builds and starts the workstation on the embedded
# database. Arguments go to the workstation (for example --demo or --home DIR).
# The data stays out of the build tree: in ORVEK_HOME when set, else in the
# user's data folder (~/.local/share/orvek-psi), as for an installed program.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export ORVEK_HOME="${ORVEK_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/orvek-psi}"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$ROOT/build/bin/orvek-psi" "$@"
fi
exec "$ROOT/build/bin/orvek-psi" "$@"
