#!/bin/sh
# Trains the frame reader's bases on the strips the reader cuts from generated frames
# (make_frame_strips), with unseen wagons' strips held out: OUT_DIR/frames.dat on the
# numbers of every face the scenes stencil, starting from the digits as PT Sans Narrow
# Bold draws them, then OUT_DIR/frames-FACE.dat on each face alone, starting from its
# own digits. The reader reads a line with each and goes on with the closest fitting.
# One base for every face reads about half of their strips; a face's own, two thirds
# to four fifths of its strips.
#   train-frame-bases.sh BUILD_DIR OUT_DIR [WAGONS] [THREADS]
set -eu
build=$1
out=$2
wagons=${3:-1800}
threads=${4:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-frame-bases.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

train() {  # name, face's TrueType file, wagons, make_frame_strips options
    name=$1 file=$2 count=$3
    shift 3
    "$build/tools/make_frame_strips" --seed 7001 --wagons "$count" --threads "$threads" --out "$work/$name-train" "$@"
    "$build/tools/make_frame_strips" --seed 7002 --wagons $((count / 8 + 1)) --threads "$threads" \
        --out "$work/$name-held-out" "$@"
    "$build/tools/train_base" --font "$file" --train-seed 1005 --train-count 300 --eval-count 20 --steps 12,6,3,2,1 \
        --threads "$threads" --strips "$work/$name-train/strips.csv" \
        --held-out-strips "$work/$name-held-out/strips.csv" --out "$out/$name.dat" 2>/dev/null
}

"$build/tools/make_frame_strips" --list-fonts > "$work/faces"
train frames "$(sed -n 's/^pt-sans-narrow //p' "$work/faces")" "$wagons"
while read -r face file; do
    train "frames-$face" "$file" $((wagons * 2 / 9)) --font "$face"
done < "$work/faces"
