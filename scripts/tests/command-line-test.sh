#!/usr/bin/env bash
# --version and --help answer on standard output and exit at once, with no display at all; an unknown option prints
# the usage on standard error and exits 2, also before any display is needed.
set -euo pipefail
app="$1"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 "$app" --version)
[[ "$out" =~ ^Tollvane\ [0-9]+\.[0-9]+(\.[0-9]+)?\ \(build\ [0-9]+\)$ ]] || { echo "--version printed: $out"; exit 1; }
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 "$app" --help)
[[ "$out" == Usage:\ tollvane* ]] || { echo "--help printed: $out"; exit 1; }
[[ "$out" == *--version* ]] || { echo "--help does not list --version"; exit 1; }
# Qt's own options (with their values) are no unknown options.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 "$app" -platform offscreen --style=fusion --version)
[[ "$out" == Tollvane\ * ]] || { echo "--version after Qt options printed: $out"; exit 1; }
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for bad in --no-such-option -x --versions; do
    rc=0
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 "$app" "$bad" 2>"$errors") || rc=$?
    err=$(cat "$errors")
    [ "$rc" -eq 2 ] || { echo "$bad exited $rc, not 2"; exit 1; }
    [ -z "$out" ] || { echo "$bad printed on standard output: $out"; exit 1; }
    [[ "$err" == *"unknown option $bad"*Usage:\ tollvane* ]] || { echo "$bad printed on standard error: $err"; exit 1; }
done
echo ok
