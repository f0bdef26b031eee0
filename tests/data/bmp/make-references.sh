#!/bin/sh
# Regenerates the ImageMagick output the bitmap tests compare against:
#   g/NAME.ppm               how ImageMagick decodes g/NAME.bmp
#   b/pal8badindex.ppm       how it draws the one bad file whose damage it paints over
#   roundtrip/fixture-*.bmp  roundtrip/fixture.ppm encoded by ImageMagick in several variants
# Run it from anywhere; it needs the imagemagick package (Debian 12: 6.9.11).
set -eu
cd "$(dirname "$0")"

# The real ImageMagick, not whatever `convert` comes first in PATH.
convert=/usr/bin/convert

# -depth 8: left to itself, ImageMagick writes pal1bg at maxval 1 and pal4, pal4rle at
# maxval 15, which loses their palettes' 0x40 and 0x80 components.
decode() {
    "$convert" "$1" -depth 8 ppm:-
}

for bitmap in g/*.bmp; do
    decode "$bitmap" >"${bitmap%.bmp}.ppm"
done

# ImageMagick exits with "invalid colormap index" here, having drawn those pixels in
# palette entry 0.
decode b/pal8badindex.bmp >b/pal8badindex.ppm 2>/dev/null || test -s b/pal8badindex.ppm

cd roundtrip
"$convert" fixture.ppm BMP2:fixture-bmp2.bmp                          # OS/2 1.x header, 24 bits
"$convert" fixture.ppm BMP3:fixture-bmp3.bmp                          # 40-byte header, 24 bits
"$convert" fixture.ppm BMP:fixture-v5.bmp                             # V5 header, 24 bits
"$convert" fixture.ppm -alpha set BMP:fixture-v5-alpha.bmp            # V5 header, 32-bit bit fields
"$convert" fixture.ppm -type Palette BMP3:fixture-rle8.bmp            # 8-bit palette, RLE8
"$convert" fixture.ppm -type Palette -compress None BMP3:fixture-pal8.bmp  # 8-bit palette
