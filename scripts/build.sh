#!/usr/bin/env bash
# Configures and builds one preset (default: dev). Usage: scripts/build.sh [preset] [extra build args]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
shift || true
# The presets run the compiler through ccache with paths relative to the checkout, so clones and worktrees in
# other folders share cached objects, the precompiled header included.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" "$@"
