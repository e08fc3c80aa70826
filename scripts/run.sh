#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a display it runs under Xvfb.
# It builds only the program, in the tree the test command builds (build/ci), so running after testing is quick.
# Usage: scripts/run.sh [program options]   (run build/ci/app/tollvane directly to skip the checks)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh ci --target tollvane
app=build/ci/app/tollvane
# Nothing is registered with the desktop here: which program opens Markdown files and tollvane:// links stays the
# user's choice. `cmake --install build/ci --prefix ~/.local` installs the desktop entry that declares them.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    for arg in "$@"; do
        # These answer on the terminal; no virtual display needed.
        case "$arg" in --version|-v|--help|-h) exec "$app" "$@" ;; esac
    done
    # xvfb-run picks a free display; the inner shell tells which before it starts the program.
    exec xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
        echo "No display found: Tollvane runs on the virtual display $DISPLAY (Xvfb), where no window can be seen."
        echo "Its log: ${XDG_STATE_HOME:-$HOME/.local/state}/Marrowbeck/. Press Ctrl+C to stop it."
        echo "To see its window, run scripts/run.sh from a desktop session."
        exec "$0" "$@"' "$app" "$@"
fi
exec "$app" "$@"
