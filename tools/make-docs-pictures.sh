#!/bin/sh
# Draws the pictures README.md shows: docs/captures.png (the twenty shipped captures
# enlarged), docs/templates.png (railnum base render of data/baza.dat) and
# docs/trace.png (railnum trace --plot of data/cap001.bmp). The first argument is the
# build folder (default build). Needs ImageMagick (imagemagick) and rsvg-convert
# (librsvg2-bin).
set -eu
cd "$(dirname "$0")/.."
railnum="$(cd "${1:-build}" && pwd)/cli/railnum"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/montage data/cap0*.bmp -filter point -resize 500% -tile 4x -geometry +6+6 \
    -background '#404040' docs/captures.png

# The tool writes its PNG uncompressed; ImageMagick compresses it.
"$railnum" base render data/baza.dat --out "$work/templates.png" >/dev/null
/usr/bin/convert "$work/templates.png" docs/templates.png

"$railnum" trace --base data/baza.dat --plot "$work/cap001.svg" data/cap001.bmp >/dev/null
rsvg-convert -o docs/trace.png "$work/cap001.svg"
