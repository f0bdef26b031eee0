#!/bin/sh
# Tesseract (Debian's tesseract-ocr) beside railnum read on the same generated frames:
# how often each finds the wagon's eight digits in a frame that shows the whole number,
# and the time per frame, starting the program included for tesseract (it has no batch
# mode) and excluded for railnum (one run for all the frames). With `photos`, on photos
# of standing wagons instead (up to 3840 x 2160, digits up to 300 px, one per wagon).
#   tesseract-frames.sh BUILD_DIR DATA_DIR [WAGONS [frames|photos]]
set -eu
build=$1
data=$2
wagons=${3:-10}
case "${4:-frames}" in
frames) scenes="" ;;
photos) scenes="--photo-share 1 --frames-per-wagon 1 --size 320x240-3840x2160 --min-height 10 --max-height 300" ;;
*) echo "tesseract-frames.sh: the pictures are frames or photos, not $4" >&2; exit 1 ;;
esac
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-tesseract.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# shellcheck disable=SC2086 # the scene options are words
"$build/tools/make_scenes" --seed 9002 --wagons "$wagons" $scenes --out "$work/frames" >/dev/null
# The frames that show the whole number: file and number, from truth.csv by its header.
awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) column[$i] = i; next }
         $column["visible"] == "whole" { print $column["file"] "," $column["number"] }' \
    "$work/frames/truth.csv" >"$work/whole.csv"
frames=$(wc -l <"$work/whole.csv")

now_ms() { date +%s%3N; }

found=0
start=$(now_ms)
while IFS=, read -r file number; do
    text=$(tesseract "$work/frames/$file" stdout --psm 11 -c tessedit_char_whitelist=0123456789 2>/dev/null |
           tr -cd '0-9\n' | tr -d '\n')
    case "$text" in *"$number"*) found=$((found + 1)) ;; esac
done <"$work/whole.csv"
tesseract_ms=$(( ($(now_ms) - start) / frames ))

cut -d, -f1 "$work/whole.csv" | sed "s|^|$work/frames/|" >"$work/list"
# From the data folder, so that railnum reads with its default bases.
railnum=$(cd "$build/cli" && pwd)/railnum
railnum_out=$(cd "$data" && "$railnum" read --format csv $(cat "$work/list") 2>"$work/read.err" || true)
railnum_found=0
while IFS=, read -r file number; do
    echo "$railnum_out" | grep -q "^$work/frames/$file,$number," && railnum_found=$((railnum_found + 1))
done <"$work/whole.csv"
rate=$(sed -n 's/.* \([0-9]*\) frames\/s$/\1/p' "$work/read.err")

echo "| Reader | Frames with the whole number | Eight digits found | Time per frame |"
echo "|---|---|---|---|"
echo "| tesseract $(tesseract --version 2>&1 | head -1 | cut -d' ' -f2) (--psm 11, digits only) | $frames | $found | $tesseract_ms ms |"
echo "| railnum read | $frames | $railnum_found | $( [ -n "$rate" ] && awk -v r="$rate" 'BEGIN { printf "%.2f", 1000 / r }') ms |"
