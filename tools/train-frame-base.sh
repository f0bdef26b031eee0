#!/bin/sh
# Trains the frame reader's base, data/frames.dat: on the strips the reader cuts from
# generated frames of every face the scenes stencil numbers in (make_frame_strips),
# starting from the digits as PT Sans Narrow Bold draws them, with unseen wagons'
# strips held out. The shipped base, trained on captures of one face, reads half as
# many frames of the six.
#   train-frame-base.sh BUILD_DIR OUT_FILE [WAGONS] [THREADS]
set -eu
build=$1
out=$2
wagons=${3:-1800}
threads=${4:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-frame-base.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

face=$("$build/tools/make_frame_strips" --list-fonts | sed -n 's/^pt-sans-narrow //p')
"$build/tools/make_frame_strips" --seed 7001 --wagons "$wagons" --threads "$threads" --out "$work/train"
"$build/tools/make_frame_strips" --seed 7002 --wagons $((wagons / 8)) --threads "$threads" --out "$work/held-out"
"$build/tools/train_base" --font "$face" --train-seed 1005 --train-count 300 --eval-count 20 --steps 12,6,3,2,1 \
    --threads "$threads" --strips "$work/train/strips.csv" --held-out-strips "$work/held-out/strips.csv" --out "$out" \
    2>/dev/null
