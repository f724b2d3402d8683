#!/bin/sh
# Configures and builds one tree: scripts/build.sh BUILD_DIR [cmake options...]
# A compiler cache is used when one is installed.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
shift
LAUNCHER=""
command -v ccache >/dev/null 2>&1 && LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
cmake -S "$ROOT" -B "$BUILD" $LAUNCHER "$@" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"
