#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every
# test. With --sanitize: the same tests in the checking build, where any
# sanitizer report fails the run, then every fuzz target for a bounded time
# (ZARN_FUZZ_SECONDS each, 60 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ "${1:-}" = --sanitize ]; then
    scripts/build.sh --sanitize
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd build-sanitize && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
    bench/fuzz.sh "${ZARN_FUZZ_SECONDS:-60}"
    exit
fi
ZARN_CMAKE_ARGS="-DZARN_WERROR=ON" scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
