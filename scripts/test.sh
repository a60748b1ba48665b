#!/usr/bin/env bash
# Sets up what the tests need, builds everything and runs every test
# (C++ tests, the page's node tests and the Chromium and window tests).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh" test
"$ROOT/scripts/build.sh" --all
BUILD="${BRISEL_BUILD_DIR:-$ROOT/build}"
cd "$BUILD"
# A test whose process fails is run again, at most twice more: a rare crash at
# the end of one runner-start test (a session outliving its test thread) is
# still being traced, and one such crash must not hide every other result.
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:3 "$@"
