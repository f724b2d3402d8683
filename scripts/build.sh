#!/bin/sh
# Configures and builds one tree: scripts/build.sh BUILD_DIR [cmake options...]
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
shift
cmake -S "$ROOT" -B "$BUILD" "$@" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"
