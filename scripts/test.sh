#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (build/ci, shared with scripts/run.sh) and runs the whole test suite.
# Usage: scripts/test.sh [preset]          (ci by default; dev and asan work too)
#        scripts/test.sh --busy [preset]   the application's suite (label app: every road group) three times
#                                          in a row while stress-ng keeps every core this script may use busy
# Pin a busy run to some cores on a shared machine: `taskset -c 10-14 scripts/test.sh --busy` (burner and tests alike).
# On a machine already loaded (a load average above the cores) every deadline of the tests grows by
# TOLLVANE_TEST_TIME_SCALE, which this script sets from the load unless it is set already.
set -euo pipefail
cd "$(dirname "$0")/.."
busy=0
if [ "${1:-}" = "--busy" ]; then
    busy=1
    shift
fi
preset="${1:-ci}"
scripts/install-deps.sh
# Also when install-deps.sh found every package in place and left early.
scripts/install-claude-code.sh
start=$(date +%s)
scripts/build.sh "$preset"
echo "Build took $(( $(date +%s) - start )) s."
cores=$(nproc) # the cores this script may use (fewer under taskset)
# A road group mostly waits on real time (speech played at its own pace, a desktop's answer): timed on two cores,
# one keeps a seventh to three quarters of a core busy, and with no more slots than cores CTest would run the groups
# one after another. A small machine gets three slots a core, up to six, so three groups, or groups and the short
# tests, run side by side. Under the sanitizers a group keeps about half of two cores busy: two slots a core.
slots=$cores
if [ "$slots" -lt 6 ]; then
    per=3
    [ "$preset" != asan ] || per=2
    slots=$(( cores * per < 6 ? cores * per : 6 ))
fi
# How many times slower than a quiet machine the tests may go, rounded up: the load over the machine's cores (the
# load average counts them all), plus `extra` runnable processes the load average does not show yet (a burner just
# started, slots beyond the cores) over the cores this script may use. Pinned to a few cores of a large machine, the
# machine's load says little about those cores, and the extra ones land on them alone.
time_scale() {
    local extra="$1" load
    read -r load _ < /proc/loadavg
    awk -v load="$load" -v extra="$extra" -v online="$(getconf _NPROCESSORS_ONLN)" -v cores="$cores" \
        'BEGIN { s = load / online + extra / cores; s = (s == int(s)) ? s : int(s) + 1; print (s < 1 ? 1 : s) }'
}
# Tests that need X11 find a display here; the rest use the offscreen Qt platform. As many tests at once as this
# script has slots (the presets' own job counts are for a bare `ctest --preset`).
run_tests() {
    # Without a session bus libdbus forks a child to start one; under the address sanitizer that child can hang on
    # a lock the sanitizer's runtime held at the fork. The sanitizer run gets a bus of its own instead.
    local bus=()
    if [ "$preset" = asan ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
        bus=(dbus-run-session --)
    fi
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a -s "-screen 0 1440x900x24 -noreset" "${bus[@]}" ctest --preset "$preset" -j "$slots" "$@"
    else
        "${bus[@]}" ctest --preset "$preset" -j "$slots" "$@"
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
# The failures' own lines once more at the very end, where a log cut in the middle still shows them: from the failed
# tests' parts of ctest's log only.
show_failures() {
    echo "--- what failed ---"
    awk '/^[0-9]+\/[0-9]+ Testing: /{part = ""; open = 1}
        open {part = part $0 "\n"}
        /^Test Passed\./{open = 0}
        /^Test / && !/^Test (Passed\.|time)/{if (open) printf "%s", part; open = 0}' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null \
        | grep -a -A8 -E "^[0-9]+/[0-9]+ Testing: |: Failure$|^\[  FAILED  \] [A-Za-z]|Sanitizer|runtime error|free\(\)|corrupted|double free|Segmentation|Aborted|terminate called" \
        | cut -c1-300 | tail -n 120 || true
}
# Passed, failed and skipped GoogleTest cases in ctest's log of the last run.
count_cases() {
    local log="build/$preset/Testing/Temporary/LastTest.log" kind
    for kind in "       OK " "  FAILED  " "  SKIPPED "; do
        grep -a -c -E "^\[$kind\] [A-Za-z0-9_/.]+ \([0-9]+ ms\)" "$log" 2>/dev/null || true
    done | paste -sd' ' | awk '{ printf "%s passed, %s failed, %s skipped", $1, $2, $3 }'
}

if [ "$busy" -eq 0 ]; then
    # Slots beyond the cores count as runnable processes the load does not show yet.
    export TOLLVANE_TEST_TIME_SCALE="${TOLLVANE_TEST_TIME_SCALE:-$(time_scale $(( slots - cores )))}"
    [ "$TOLLVANE_TEST_TIME_SCALE" = 1 ] || echo "Load above the cores: deadlines $TOLLVANE_TEST_TIME_SCALE times as long."
    rc=0
    run_tests || rc=$?
    list_skips || true
    [ "$rc" -eq 0 ] || show_failures
    exit "$rc"
fi

command -v stress-ng >/dev/null || { echo "stress-ng is missing: scripts/install-deps.sh installs it"; exit 1; }
burner=""
stop_burner() {
    if [ -n "$burner" ]; then
        kill "$burner" 2>/dev/null || true
        wait "$burner" 2>/dev/null || true
        burner=""
    fi
}
trap stop_burner EXIT
failed=0
summary=()
for round in 1 2 3; do
    # One burner per core this script may run on, so every core stays busy while the suite runs beside them.
    stress-ng --cpu "$cores" --quiet &
    burner=$!
    # Every core the tests have is shared with a burner: at least twice as slow, whatever the machine's load says
    # (pinned to a few cores of a large machine, the load over all of them says little). The extra runnable
    # processes are the burners, one a core, and the slots beyond the cores.
    scale="${TOLLVANE_TEST_TIME_SCALE:-$(time_scale "$slots")}"
    [ "$scale" -ge 2 ] || scale=2
    echo "=== busy round $round of 3: stress-ng on $cores cores, deadlines $scale times as long ==="
    started=$(date +%s)
    rc=0
    TOLLVANE_TEST_TIME_SCALE="$scale" run_tests -L '^app$' || rc=$?
    took=$(( $(date +%s) - started ))
    stop_burner
    line="round $round: $( [ "$rc" -eq 0 ] && echo passed || echo FAILED ), $(count_cases), ${took} s, scale $scale"
    summary+=("$line")
    echo "$line"
    if [ "$rc" -ne 0 ]; then
        failed=$(( failed + 1 ))
        show_failures
        # The next round writes over ctest's log: this round's, with the failed roads' whole output (the program's
        # log among it), is kept beside it.
        cp "build/$preset/Testing/Temporary/LastTest.log" "build/$preset/Testing/Temporary/BusyRound$round.log" || true
        echo "Whole log of round $round: build/$preset/Testing/Temporary/BusyRound$round.log"
    fi
done
list_skips || true
echo "--- busy runs ---"
printf '%s\n' "${summary[@]}"
echo "$(( 3 - failed )) of 3 busy rounds passed."
[ "$failed" -eq 0 ]
