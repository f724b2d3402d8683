#!/bin/sh
# Installs what is needed, builds and runs every test twice: a normal build and
# one with AddressSanitizer and UndefinedBehaviorSanitizer. The normal round
# also builds the Debian packages and installs them into a clean Debian 12 root.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$ROOT/build" && ctest --output-on-failure --parallel 2)
"$ROOT/scripts/package.sh" "$ROOT/build"
"$ROOT/scripts/package-test.sh" "$ROOT/build"
"$ROOT/scripts/build.sh" "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DORVEK_SANITIZE=ON -DORVEK_BENCHMARKS=OFF
(cd "$ROOT/build-asan" && ctest --output-on-failure --parallel 2)
# Every fuzz target over its corpus and a few seconds more.
"$ROOT/scripts/fuzz.sh" 5
echo "all tests passed (normal and sanitized builds, packages, fuzz targets)"
