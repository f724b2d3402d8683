#!/bin/sh
# Builds the Debian packages (orvek-psi, orvek-relay-sim) and the relay
# bridge's kit for Windows into BUILD/packages/, then lists them with their
# sizes:  scripts/package.sh [BUILD_DIR]   (default: ROOT/build)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
"$ROOT/scripts/install-deps.sh"
LAUNCHER=""
command -v ccache >/dev/null 2>&1 && LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
TYPE=""
[ -f "$BUILD/CMakeCache.txt" ] || TYPE="-DCMAKE_BUILD_TYPE=RelWithDebInfo"
# Packages install under /usr, also from a tree configured before with another prefix.
cmake -S "$ROOT" -B "$BUILD" $LAUNCHER $TYPE -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
# Only what the packages hold: the tests and benchmarks are not needed here.
cmake --build "$BUILD" --parallel "$(nproc)" --target orvek-psi orvek-tool orvek-pdf orvek-workbook-reader \
  orvek-overview relay-sim packaging-files
rm -rf "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB >/dev/null)
rm -rf "$BUILD/packages/_CPack_Packages"
if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
  cmake --build "$BUILD" --target bridge-kit >/dev/null
fi
ls -l "$BUILD/packages" | awk 'NR > 1 { printf "%10d  %s\n", $5, $9 }'
