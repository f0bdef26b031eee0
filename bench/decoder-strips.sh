#!/bin/sh
# The peak picking and the decoder side by side, as railnum recognize --decoder pick and
# --decoder best read with data/baza.dat, on seed 9001 (never trained or tuned on):
# generated captures (decoder_captures: the project's own, digits a row smaller and a
# row larger, low contrast) and the strips the frame reader cuts from generated frames
# of wagons (make_frame_strips: another renderer, six faces and a camera's effects).
# Per condition: exact reads, false numbers (wrong, their check digit holding), and how
# many of the decoder's have a margin under 1 %.
#   decoder-strips.sh BUILD_DIR DATA_DIR [CAPTURES_PER_CONDITION] [WAGONS]
set -eu
build=$1
data=$2
captures=${3:-3000}
wagons=${4:-100}
seed=9001
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-decoder-strips.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

"$build/bench/decoder_captures" --seed "$seed" --count "$captures" --out "$work"
"$build/tools/make_frame_strips" --seed "$seed" --wagons "$wagons" --out "$work/frame-strips" >/dev/null

# One picking of a folder against its labels: "READ EXACT FALSE FALSE_UNDER_1%".
tally() {
    "$build/cli/railnum" recognize --base "$data/baza.dat" --decoder "$1" --format json "$2" 2>/dev/null |
        awk 'function field(name) {
                 if (!match($0, "\"" name "\":(\"[^\"]*\"|[^,}]*)"))
                     return ""
                 value = substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 3)
                 gsub(/"/, "", value)
                 return value
             }
             NR == FNR { split($0, row, ","); if (FNR > 1) number[row[1]] = row[2]; next }
             {
                 file = field("file"); sub(/.*\//, "", file)
                 read++
                 if (field("text") == number[file]) exact++
                 else if (field("check_digit") == "true") {
                     wrong++
                     if (field("margin") != "" && field("margin") + 0 < 1) doubtful++
                 }
             }
             END { print read + 0, exact + 0, wrong + 0, doubtful + 0 }' "$3" -
}

printf 'condition\tread\tpick exact\tpick false numbers\tdecoder exact\tdecoder false numbers (margin under 1 %%)\n'
for condition in own digits-11px digits-13px low-contrast frame-strips; do
    labels="$work/$condition/labels.csv"
    [ "$condition" = frame-strips ] && labels="$work/$condition/strips.csv"
    # shellcheck disable=SC2046  # the counts are split into the positional parameters
    set -- $(tally pick "$work/$condition" "$labels") $(tally best "$work/$condition" "$labels")
    awk -v name="$condition" -v read="$1" -v pick="$2" -v pickFalse="$3" -v best="$6" -v bestFalse="$7" \
        -v doubtful="$8" 'BEGIN {
        share = read > 0 ? 100 / read : 0
        printf "%s\t%d\t%.1f %% (%d)\t%d\t%.1f %% (%d)\t%d (%d)\n", name, read, share * pick, pick, pickFalse,
               share * best, best, bestFalse, doubtful }'
done
