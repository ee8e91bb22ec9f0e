#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Idempotent and non-interactive; runs as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev
    qt6-positioning-dev libqt6positioning6-plugins qt6-httpserver-dev
    qcoro-qt6-dev zlib1g-dev libsimdjson-dev libbenchmark-dev libgl-dev
    xvfb xauth zip unzip python3 openssl imagemagick
    desktop-file-utils appstream
    # CHIRP's own CSV reader checks the radio export in the tests.
    chirp
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    run=()
elif command -v sudo >/dev/null; then
    run=(sudo)
else
    echo "setup: run this script as root (or install sudo) to install: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -q
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
