#!/usr/bin/env bash
# Fuzzes every target of the checking build for SECONDS each (60 unless
# given), starting from the seed corpora and the stored failures; prints the
# runs per target. A crash, a sanitizer report or a failed check stops the
# run with the input saved as fuzz-failure-<target>-* in the working folder:
# keep it under tests/fuzz/regressions/<target>/ with the fix.
#   bench/fuzz.sh [SECONDS] [TARGET...]     (needs scripts/build.sh --sanitize)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_pagefile fuzz_template fuzz_fieldtext fuzz_storevalue)
build="$root/build-sanitize/tests/fuzz"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
    [ -x "$build/$target" ] || { echo "no $build/$target: run scripts/build.sh --sanitize" >&2; exit 1; }
    mkdir -p "$work/$target"
    inputs=("$work/$target" "$root/tests/fuzz/corpus/$target")
    [ -d "$root/tests/fuzz/regressions/$target" ] && inputs+=("$root/tests/fuzz/regressions/$target")
    # Only the first folder receives new inputs: the tree's corpora stay as they are.
    "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$PWD/fuzz-failure-$target-" "${inputs[@]}" >"$work/$target.log" 2>&1 || {
        tail -60 "$work/$target.log"
        echo "$target: FAILED (input kept as $PWD/fuzz-failure-$target-*)" >&2
        exit 1
    }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    echo "$target: ${runs:-?} runs in ${seconds} s, no failure"
done
