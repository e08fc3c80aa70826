#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tollvane needs.
# Quiet and quick when everything is already there.
# With --check it installs nothing: it lists what is missing and fails when anything is.
set -euo pipefail

PACKAGES=(
    # toolchain
    g++ cmake ninja-build ccache lld pkg-config git
    # the fuzz preset: clang with its libFuzzer and sanitizer runtimes
    clang libclang-rt-14-dev
    # application framework
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qtkeychain-qt6-dev libgl-dev
    # libraries
    libssl-dev libicu-dev libzstd-dev libspeexdsp-dev libeigen3-dev libopenblas-dev libpulse-dev
    libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-xkb-dev libxtst-dev libxi-dev
    # tests, benchmarks and their oracles
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox x11-utils xterm dbus-daemon gnome-keyring libsecret-1-0
    desktop-file-utils libsodium-dev libargon2-dev python3 python3-mnemonic python3-numpy python3-yaml strace
    poppler-utils
    # the export benchmark's reference renderer
    libcmark-gfm-dev
    # data the program reads
    wamerican fonts-dejavu-core
    # the packaged speech recognizer and its US English model
    libpocketsphinx-dev pocketsphinx-en-us
    # the speech test bench: a private audio server, its command-line tools, and speech fixtures
    pulseaudio pulseaudio-utils flite sox
)

# Only real package names belong above: a virtual one is never reported installed, so every run would install again.
not_installed() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

mapfile -t missing < <(not_installed "${PACKAGES[@]}")
if [ "${1:-}" = "--check" ]; then
    # Lists what a run would install; succeeds only when that is nothing.
    [ ${#missing[@]} -eq 0 ] && exit 0
    echo "Not installed: ${missing[*]}"
    exit 1
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
mapfile -t still < <(not_installed "${missing[@]}")
if [ ${#still[@]} -gt 0 ]; then
    echo "apt-get finished, but these are still not installed: ${still[*]}" >&2
    echo "(a virtual package name in scripts/install-deps.sh? list the package that provides it)" >&2
    exit 1
fi
