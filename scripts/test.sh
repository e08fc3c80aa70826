#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (build/ci, shared with scripts/run.sh) and runs the whole test suite.
# Usage: scripts/test.sh [preset]   (ci by default; dev and asan work too)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
scripts/install-deps.sh
start=$(date +%s)
scripts/build.sh "$preset"
echo "Build took $(( $(date +%s) - start )) s."
# Tests that need X11 find a display here; the rest use the offscreen Qt platform.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1440x900x24 -noreset" ctest --preset "$preset"
fi
exec ctest --preset "$preset"
