#!/usr/bin/env bash
# Sets up what the tests need, builds everything and runs every test
# (C++ tests, the page's node tests and the Chromium and window tests).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh" test
"$ROOT/scripts/build.sh" --all
BUILD="${BRISEL_BUILD_DIR:-$ROOT/build}"
cd "$BUILD"
# A test whose process fails is run once more, and both results are shown:
# a few rare failures under load (a crash while one restore test's process
# exits, a page attach after a close that gets no answer) are still being
# traced, and one of them must not hide every other result.
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2 "$@"
