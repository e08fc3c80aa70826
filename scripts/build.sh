#!/usr/bin/env bash
# Configures and builds one preset (default: dev). Usage: scripts/build.sh [preset] [extra build args]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
shift || true
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the checkout, so worktrees and clones in other folders share cached objects.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" "$@"
