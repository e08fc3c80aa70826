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
run_tests() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a -s "-screen 0 1440x900x24 -noreset" ctest --preset "$preset"
    else
        ctest --preset "$preset"
    fi
}
rc=0
run_tests || rc=$?
if [ "$rc" -ne 0 ]; then
    # The failures' own lines once more at the very end, where a log cut in the middle still shows them: from the
    # failed tests' parts of ctest's log only.
    echo "--- what failed ---"
    awk '/^[0-9]+\/[0-9]+ Testing: /{part = ""; open = 1}
        open {part = part $0 "\n"}
        /^Test Passed\./{open = 0}
        /^Test / && !/^Test (Passed\.|time)/{if (open) printf "%s", part; open = 0}' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null \
        | grep -a -A8 -E "^[0-9]+/[0-9]+ Testing: |: Failure$|^\[  FAILED  \] [A-Za-z]|Sanitizer|free\(\)|corrupted|double free|Segmentation|Aborted|terminate called" \
        | cut -c1-300 | tail -n 120 || true
fi
exit "$rc"
