#!/usr/bin/env bash
# --version and --help answer on standard output and exit at once, with no display at all.
set -euo pipefail
app="$1"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 "$app" --version)
[[ "$out" =~ ^Tollvane\ [0-9]+\.[0-9]+(\.[0-9]+)?\ \(build\ [0-9]+\)$ ]] || { echo "--version printed: $out"; exit 1; }
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 "$app" --help)
[[ "$out" == Usage:\ tollvane* ]] || { echo "--help printed: $out"; exit 1; }
[[ "$out" == *--version* ]] || { echo "--help does not list --version"; exit 1; }
echo ok
