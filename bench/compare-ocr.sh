#!/bin/sh
# Reads the twenty shipped captures with outside OCR engines from Debian (tesseract-ocr,
# gocr, ocrad; those installed) and with railnum, and prints a table of exact reads of
# 66730565 and time per picture. The engines get each capture enlarged five times
# (ImageMagick) with a white border, which they need; railnum reads the files as they
# are. Usage: bench/compare-ocr.sh [BUILD_FOLDER]
set -eu
cd "$(dirname "$0")/.."
railnum="$(cd "${1:-build}" && pwd)/cli/railnum"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in $(seq -w 1 20); do
    /usr/bin/convert "data/cap0$n.bmp" -filter point -resize 500% -bordercolor white -border 20 \
        -colorspace Gray "$work/cap$n.pnm"
done

now_ms() { date +%s%3N; }

# engine name, then a command that reads one picture ($1) and prints its text
measure() {
    name=$1
    shift
    exact=0
    start=$(now_ms)
    for picture in "$work"/cap*.pnm; do
        text=$("$@" "$picture" 2>/dev/null | tr -cd '0-9')
        [ "$text" = 66730565 ] && exact=$((exact + 1))
    done
    elapsed=$(( $(now_ms) - start ))
    printf '| %s | %d of 20 | %s ms |\n' "$name" "$exact" "$(echo "scale=1; $elapsed / 20" | bc)"
}

tesseract_digits() { tesseract "$1" stdout --psm 7 -c tessedit_char_whitelist=0123456789; }
gocr_digits() { gocr -C 0-9 -i "$1"; }
ocrad_digits() { ocrad --filter=numbers "$1"; }

echo "| Engine | Exact reads | Time per picture |"
echo "|---|---|---|"
start=$(now_ms)
exact=$("$railnum" recognize --base data/baza.dat data/cap0*.bmp 2>/dev/null | grep -c "	OK	" || true)
elapsed=$(( $(now_ms) - start ))
printf '| railnum (threshold 1) | %d of 20 | %s ms |\n' "$exact" "$(echo "scale=1; $elapsed / 20" | bc)"
command -v tesseract >/dev/null && measure "tesseract $(tesseract --version 2>&1 | head -n 1 | cut -d' ' -f2) (--psm 7, digits)" tesseract_digits
command -v gocr >/dev/null && measure "gocr $(gocr -h 2>&1 | head -n 1 | grep -o '[0-9][0-9.]*' | head -n 1) (-C 0-9)" gocr_digits
command -v ocrad >/dev/null && measure "ocrad $(ocrad --version | head -n 1 | cut -d' ' -f3) (--filter=numbers)" ocrad_digits
true
