#!/bin/sh
# Installs @xterm/headless from the committed lock (once) and runs the
# pipeline's side-by-side bench. Usage: run_side_by_side.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
if [ ! -d "$here/node_modules/@xterm/headless" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
exec "$build/bench/term/bench_pipeline_xterm"
