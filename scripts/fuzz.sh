#!/usr/bin/env bash
# Builds the fuzz preset (clang with libFuzzer, ASan and UBSan) and runs every fuzz entry for a while on its seed
# corpus and dictionary. What an entry finds goes under build/fuzz/found/<entry>/ (the seeds in the tree stay as
# they are); a crash leaves its input there as crash-*. Fails when any entry fails.
#   scripts/fuzz.sh [seconds per entry, default 60] [regular expression of entry names, default all]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
filter="${2:-.}"
scripts/build.sh fuzz -j"${JOBS:-3}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/testing/lsan.supp:print_suppressions=0}"
# Each entry's command as CTest holds it: the binary, -runs=0, maybe -dict=..., the seed corpus.
mapfile -t entries < <(ctest --test-dir build/fuzz -L fuzz --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    print("\t".join([t["name"]] + [a for a in t["command"] if a != "-runs=0"]))
')
failed=()
ran=0
for entry in "${entries[@]}"; do
    IFS=$'\t' read -r -a parts <<<"$entry"
    name="${parts[0]}"
    [[ "$name" =~ $filter ]] || continue
    found="build/fuzz/found/$name"
    mkdir -p "$found"
    echo "== $name: ${seconds} s"
    ran=$((ran + 1))
    # The first folder takes new inputs; the seed corpus after it is only read.
    if ! (cd "$found" && "${parts[1]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
        "${parts[@]:2:${#parts[@]}-3}" "$PWD" "${parts[-1]}") >"$found/log.txt" 2>&1; then
        failed+=("$name")
        tail -30 "$found/log.txt"
    fi
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$found/log.txt" | tr '\n' ' ' || true
    echo
done
echo "$ran fuzz entries run for $seconds s each"
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]} (inputs and logs under build/fuzz/found/)" >&2
    exit 1
fi
