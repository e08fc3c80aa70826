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
# The GoogleTest cases that skipped, each with the reason it gave, from ctest's log of every test's output.
list_skips() {
    python3 - "build/$preset/Testing/Temporary/LastTest.log" <<'PY'
import re, sys
skips, reason = [], None
try:
    lines = open(sys.argv[1], errors="replace").read().splitlines()
except OSError:
    sys.exit(0)
for i, line in enumerate(lines):
    if line.startswith("[ RUN      ] "):
        reason = None
    elif line.endswith(": Skipped") and i + 1 < len(lines):
        reason = lines[i + 1].strip() or "no reason given"
    m = re.match(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$", line)
    if m:
        skips.append((m.group(1), reason or "no reason given"))
if skips:
    print(f"--- {len(skips)} GoogleTest cases skipped ---")
    for name, why in skips:
        print(f"{name}: {why}")
PY
}
rc=0
run_tests || rc=$?
list_skips || true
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
