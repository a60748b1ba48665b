#!/usr/bin/env bash
# Sets up what the tests need, builds everything and runs every test
# (C++ tests, the page's node tests and the Chromium and window tests).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh" test
"$ROOT/scripts/build.sh" --all
BUILD="${BRISEL_BUILD_DIR:-$ROOT/build}"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
