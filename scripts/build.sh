#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache when present).
#   build.sh            the program only
#   build.sh --all      the program, every test and benchmark
# Further arguments after --all or --target are passed on to cmake --build.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BRISEL_BUILD_DIR:-$ROOT/build}"
JOBS="${BRISEL_JOBS:-$(nproc)}"
# Without these ccache refuses every compile that uses the precompiled headers.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
if [ "${1:-}" = "--all" ]; then
  shift
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRISEL_TESTS=ON -DBRISEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$JOBS" "$@"
else
  # The run command needs neither the test libraries nor the benchmarks.
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRISEL_TESTS=OFF -DBRISEL_BENCH=OFF >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target ondo "$@"
fi
