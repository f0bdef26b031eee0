#!/bin/sh
# Draws the pictures the README and docs/ show: docs/captures.png (the twenty shipped captures
# enlarged), docs/templates.png (railnum base render of data/baza.dat),
# docs/trace.png (railnum trace --plot of data/cap001.bmp), docs/decoder-trace.png (the
# same of data/cap020.bmp, which the peak picking and the decoder read differently),
# docs/scenes.png (frames of twelve wagons as make_scenes draws them),
# docs/frame-read.png (a frame with the box railnum read found and the strip it read),
# docs/photo-read.jpg (a phone-sized photo with the box found in it) and docs/page.png
# (the live page of railnum serve, as its test sees it).
# The first argument is the build folder (default build). Needs ImageMagick
# (imagemagick) and rsvg-convert (librsvg2-bin).
set -eu
cd "$(dirname "$0")/.."
railnum="$(cd "${1:-build}" && pwd)/cli/railnum"
make_scenes="$(cd "${1:-build}" && pwd)/tools/make_scenes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/montage data/cap0*.bmp -filter point -resize 500% -tile 4x -geometry +6+6 \
    -background '#404040' docs/captures.png

# The tool writes its PNG uncompressed; ImageMagick compresses it.
"$railnum" base render data/baza.dat --out "$work/templates.png" >/dev/null
/usr/bin/convert "$work/templates.png" docs/templates.png

"$railnum" trace --base data/baza.dat --plot "$work/cap001.svg" data/cap001.bmp >/dev/null
rsvg-convert -o docs/trace.png "$work/cap001.svg"
"$railnum" trace --base data/baza.dat --plot "$work/cap020.svg" data/cap020.bmp >/dev/null
rsvg-convert -o docs/decoder-trace.png "$work/cap020.svg"

# The middle one of five frames of twelve wagons, 4 x 3; noisy frames compress badly,
# so the sheet keeps 224 colours.
"$make_scenes" --seed 3 --wagons 12 --frames-per-wagon 5 --format png --out "$work/scenes"
/usr/bin/montage "$work"/scenes/w*_f03.png -geometry 300x225+4+4 -tile 4x -background '#404040' -depth 8 \
    "$work/scenes.png"
/usr/bin/convert "$work/scenes.png" +dither -colors 224 docs/scenes.png

# A frame read: the box railnum read found, drawn on the frame, and the strip the engine
# read from it, enlarged eight times, below. The top-level box comes first in the JSON.
frame=tests/data/frames/w0001_f02.jpg
# From data/, so that read takes its default bases.
(cd data && "$railnum" read --reader templates --format json --strips "$work/strips" "../$frame") >"$work/read.json"
box=$(sed -n 's/^{"box":{"height":\([0-9]*\),"width":\([0-9]*\),"x":\([0-9]*\),"y":\([0-9]*\)}.*/\3 \4 \2 \1/p' \
      "$work/read.json")
set -- $box
/usr/bin/convert "$frame" -fill none -stroke '#40ff40' -strokewidth 2 \
    -draw "rectangle $(($1 - 2)),$(($2 - 2)) $(($1 + $3 + 1)),$(($2 + $4 + 1))" "$work/boxed.png"
/usr/bin/convert "$work/strips/$(basename "$frame").strip.bmp" -filter point -resize 800% "$work/strip.png"
/usr/bin/convert "$work/boxed.png" \( "$work/strip.png" -background '#404040' -gravity north -splice 0x8 \) \
    -gravity center -append docs/frame-read.png

# A photo read: a 3840 x 2160 photo of a standing wagon (the fourth of seed 11) with the
# box `railnum read` found in it with no option given, scaled down to 960 pixels across.
"$make_scenes" --seed 11 --wagons 4 --photo-share 1 --frames-per-wagon 1 --size 3840x2160 --min-height 10 \
    --max-height 300 --format jpg --out "$work/photos" >/dev/null
photo="$work/photos/w0004_f01.jpg"
(cd data && "$railnum" read --format json "$photo") >"$work/photo.json"
box=$(sed -n 's/^{"box":{"height":\([0-9]*\),"width":\([0-9]*\),"x":\([0-9]*\),"y":\([0-9]*\)}.*/\3 \4 \2 \1/p' \
      "$work/photo.json")
set -- $box
/usr/bin/convert "$photo" -fill none -stroke '#40ff40' -strokewidth 8 \
    -draw "rectangle $(($1 - 8)),$(($2 - 8)) $(($1 + $3 + 7)),$(($2 + $4 + 7))" -resize 960x -quality 85 \
    docs/photo-read.jpg

# The live page as its test's headless Chromium sees it: railnum watch logging a video of
# twelve wagons (seed 7, half of them stencilled, some split 4 + 4) while the page is
# open, one of them corrected through the page.
"$make_scenes" --seed 7 --wagons 12 --size 640x480 --stencil-share 0.5 --split-share 0.3 \
    --video "$work/wagons.avi" --out "$work/video" >/dev/null
sh tests/page-in-chromium.sh "$railnum" "$work/wagons.avi" 10 "" "$work/page.png"
/usr/bin/convert "$work/page.png" docs/page.png
