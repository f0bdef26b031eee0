#!/bin/sh
# Draws the pictures README.md shows of the shipped data: docs/captures.png, the twenty
# captures enlarged, and docs/templates.png, the ten templates of data/baza.dat.
# Needs ImageMagick (Debian: imagemagick) and python3.
set -eu
cd "$(dirname "$0")/.."

/usr/bin/montage data/cap0*.bmp -filter point -resize 500% -tile 4x -geometry +6+6 \
    -background '#404040' docs/captures.png

# The base file: ten records of 50 columns x 30 rows of little-endian int32, then
# width and height. Each template is drawn in its used columns and rows.
python3 - <<'PY' | /usr/bin/convert pgm:- -filter point -resize 1000% docs/templates.png
import struct
data = open("data/baza.dat", "rb").read()
records = [data[k * 6008:(k + 1) * 6008] for k in range(10)]
def value(record, x, y):
    return struct.unpack_from("<i", record, 120 * x + 4 * y)[0]
sizes = [struct.unpack_from("<ii", r, 6000) for r in records]
height = max(h for _, h in sizes)
gap = 2
width = sum(w for w, _ in sizes) + gap * 11
rows = []
for y in range(height + 2 * gap):
    row = []
    for x in range(gap):
        row.append(64)
    for record, (w, h) in zip(records, sizes):
        for x in range(w):
            yy = y - gap
            row.append(max(0, min(255, value(record, x, yy))) if 0 <= yy < h else 64)
        row.extend([64] * gap)
    rows.append(row)
print("P2", len(rows[0]), len(rows), 255)
for row in rows:
    print(" ".join(map(str, row)))
PY
