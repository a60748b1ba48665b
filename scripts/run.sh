#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${BRISEL_BUILD_DIR:-$ROOT/build}"
exec "$BUILD/src/app/ondo" "$@"
