#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a display it runs under Xvfb.
# It builds only the program, in the tree the test command builds (build/ci), so running after testing is quick.
# Usage: scripts/run.sh [program options]   (run build/ci/app/tollvane directly to skip the checks)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh ci --target tollvane
app=build/ci/app/tollvane
# Registers tollvane:// links and Markdown files for this user, pointing at this build.
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
sed "s|^Exec=tollvane |Exec=$(pwd)/$app |" app/resources/tollvane.desktop > "$applications/tollvane.desktop"
if command -v update-desktop-database >/dev/null; then update-desktop-database "$applications" || true; fi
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
