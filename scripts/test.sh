#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${BRISEL_BUILD_DIR:-$ROOT/build}"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
