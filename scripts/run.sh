#!/bin/sh
# Installs what is needed, builds and starts the workstation on the embedded
# database. Arguments go to the workstation (for example --demo or --home DIR).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$ROOT/build/bin/orvek-psi" "$@"
fi
exec "$ROOT/build/bin/orvek-psi" "$@"
