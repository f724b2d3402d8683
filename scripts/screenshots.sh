#!/bin/sh
# Pictures of every page of the main window, taken under Xvfb with the real
# fonts, for a person to check the layout, captions and colours:
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
OUT=${2:-$ROOT/build/screenshots}
mkdir -p "$OUT"
cmake --build "$BUILD" --target test_app >/dev/null
ORVEK_SCREENSHOT_DIR="$OUT" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  "$BUILD/bin/test_app" --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Screenshots*'
echo "screenshots in $OUT"
