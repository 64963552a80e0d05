#!/usr/bin/env bash
# Configures and builds everything into build/, or with --sanitize the
# checking build (clang, AddressSanitizer and UndefinedBehaviorSanitizer, the
# fuzz targets) into build-sanitize/. Uses ccache when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ "${1:-}" = --sanitize ]; then
    CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON \
        "${launcher[@]}" ${ZARN_CMAKE_ARGS:-} >/dev/null
    cmake --build build-sanitize -j"$(nproc)"
    exit
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${ZARN_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
