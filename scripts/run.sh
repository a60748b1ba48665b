#!/usr/bin/env bash
# Sets up what the program needs, builds it and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh" run
"$ROOT/scripts/build.sh"
BUILD="${BRISEL_BUILD_DIR:-$ROOT/build}"
exec "$BUILD/src/app/ondo" "$@"
