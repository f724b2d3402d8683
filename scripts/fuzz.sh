#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one over its committed corpus
# and then for SECONDS more:
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target, 5 by default; 0 only replays the corpus. Targets: record
# pattern templates profile connection workbook intake (all by default). New
# inputs go to build-fuzz/corpus/TARGET, crashes to build-fuzz/crashes/; add
# what is worth keeping to fuzz/corpus/TARGET by hand.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVEK_FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_EACH=${1:-5}
[ $# -gt 0 ] && shift
TARGETS=${*:-record pattern templates profile connection workbook intake}

LAUNCHER=""
command -v ccache >/dev/null && LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEK_FUZZ=ON $LAUNCHER >/dev/null
cmake --build "$BUILD" --target orvek-fuzzers --parallel "$(nproc)"

mkdir -p "$BUILD/crashes"
# Leaks are looked for, except those inside system libraries (as in the tests).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in $TARGETS; do
    work="$BUILD/corpus/$target"
    mkdir -p "$work"
    # Seeds kept elsewhere in the tree join the committed corpus.
    seeds="$ROOT/fuzz/corpus/$target"
    maxlen=16384
    case $target in
        intake) maxlen=300000 ;;
        templates) seeds="$seeds $ROOT/PATTERNS" ;;
        workbook) maxlen=65536 seeds="$seeds $ROOT/tests/fixtures/workbooks" ;;
    esac
    echo "== fuzz_$target: corpus, then ${SECONDS_EACH} s"
    # shellcheck disable=SC2086
    "$BUILD/bin/fuzz_$target" -runs=0 -max_len=$maxlen -timeout=30 -artifact_prefix="$BUILD/crashes/$target-" $seeds
    if [ "$SECONDS_EACH" -gt 0 ]; then
        # shellcheck disable=SC2086
        "$BUILD/bin/fuzz_$target" -max_total_time="$SECONDS_EACH" -max_len=$maxlen -timeout=30 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$target-" \
            "$work" $seeds
    fi
done
echo "fuzz targets passed: $TARGETS"
