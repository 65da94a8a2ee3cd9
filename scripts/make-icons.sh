#!/usr/bin/env bash
# Draws the program's icon (the camera the window and the tray show) as PNG files for the
# hicolor theme: packaging/icons/<size>x<size>/lumivo.png. Needs ImageMagick. The files are
# kept in the repository; run this again only when the drawing changes.
set -euo pipefail
cd "$(dirname "$0")/.."

# The drawing on its 36-unit grid, painted 32 times larger and scaled down for smooth edges.
u=32
big=$((36 * u))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert -size ${big}x${big} xc:none \
  -fill 'rgb(60,60,70)' \
  -draw "roundrectangle $((3 * u)),$((10 * u)) $((33 * u)),$((30 * u)) $((4 * u)),$((4 * u))" \
  -draw "rectangle $((11 * u)),$((6 * u)) $((21 * u)),$((12 * u))" \
  -fill 'rgb(120,170,230)' -draw "circle $((18 * u)),$((20 * u)) $((18 * u)),$((27 * u))" \
  -fill 'rgb(30,30,40)' -draw "circle $((18 * u)),$((20 * u)) $((18 * u)),$((20 * u + 7 * u / 2))" \
  "$work/icon.png"

for size in 16 24 32 48 64 128 256; do
  mkdir -p "packaging/icons/${size}x${size}"
  /usr/bin/convert "$work/icon.png" -filter Lanczos -resize ${size}x${size} -strip \
    "PNG32:packaging/icons/${size}x${size}/lumivo.png"
done
