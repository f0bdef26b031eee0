#!/bin/sh
# Every reader on a folder of labelled crops (PNG files and a labels.csv of file,number
# rows, such as real camera crops kept outside the project): exact, wrong and no number
# for railnum read with each line reader, and for tesseract reading one line of digits;
# then the default reader's verdicts per kind of crop (crop-kinds.py).
#   labelled-crops.sh BUILD_DIR FOLDER
set -eu
build=$1
folder=$2
labels=$folder/labels.csv
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-crops.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "| reader | crops | exact | wrong | none |"
echo "|---|---|---|---|---|"
for reader in net templates both; do
    "$build/cli/railnum" read --reader "$reader" --format csv --labels "$labels" "$folder" >"$work/$reader.csv" 2>/dev/null || true
    awk -F, -v reader="$reader" 'NR > 1 { ++n; ++v[$10] }
        END { printf "| railnum read --reader %s | %d | %d (%.1f %%) | %d (%.1f %%) | %d |\n", reader, n,
              v["exact"], 100 * v["exact"] / n, v["wrong"], 100 * v["wrong"] / n, v["none"] }' "$work/$reader.csv"
done
if command -v tesseract >/dev/null; then
    exact=0 wrong=0 none=0 n=0
    while IFS=, read -r file number; do
        [ "$file" = file ] && continue
        n=$((n + 1))
        text=$(tesseract "$folder/$file" stdout --psm 7 -c tessedit_char_whitelist=0123456789 2>/dev/null | tr -cd '0-9')
        if [ "$text" = "$number" ]; then exact=$((exact + 1))
        elif [ ${#text} -eq 8 ]; then wrong=$((wrong + 1))
        else none=$((none + 1)); fi
    done <"$labels"
    awk -v n=$n -v e=$exact -v w=$wrong -v z=$none 'BEGIN { printf "| tesseract --psm 7, digits (8 digits read) | %d | %d (%.1f %%) | %d (%.1f %%) | %d |\n", n, e, 100 * e / n, w, 100 * w / n, z }'
fi
echo
echo "Per kind of crop, railnum read --reader net:"
echo
"$(dirname "$0")/crop-kinds.py" "$folder" <"$work/net.csv"
