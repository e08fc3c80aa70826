#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tollvane needs.
# Quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(
    # toolchain
    g++ cmake ninja-build ccache lld pkg-config git
    # application framework
    qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qtkeychain-qt6-dev libgl-dev
    # libraries
    libssl-dev libicu-dev libzstd-dev libspeexdsp-dev libeigen3-dev libopenblas-dev libpulse-dev
    libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxtst-dev libxi-dev
    # tests, benchmarks and their oracles
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth dbus-daemon libsodium-dev libargon2-dev python3-mnemonic strace
    # data the program reads
    wamerican fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
