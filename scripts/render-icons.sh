#!/usr/bin/env bash
# Renders the application icon's PNGs for the hicolor theme from its SVG (needs rsvg-convert,
# Debian package librsvg2-bin). Run after changing the SVG and commit the result.
set -euo pipefail
cd "$(dirname "$0")/../data/icons/hicolor"
for size in 16 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" scalable/apps/com.dovrel.Vantoro.svg \
        -o "${size}x${size}/apps/com.dovrel.Vantoro.png"
done
