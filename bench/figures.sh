#!/bin/sh
# Every figure of the table of speeds in docs/measured.md, measured in one run on this machine:
# the engine's matchers side by side on the shipped captures, their instructions per
# picture, the tool as a user runs it (one picture as a process, batches on 1 to all
# cores), a short training on 1 and on all cores, the peak picking beside the decoder,
# the frame reader on generated frames beside tesseract with each line reader, the
# fusion of each wagon's frames, the line reader's speed on one core, the locator on
# frames and photos (found, where reads were lost, its time), tesseract beside it,
# and, given a folder of labelled crops kept elsewhere, every reader on them.
#   figures.sh BUILD_DIR DATA_DIR [CROPS_DIR]
set -eu
build=$1
data=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-figures.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "== The engine on one core (the matchers side by side: *_us per picture, *_speedup over the reference)"
"$build/bench/engine_bench" --benchmark_counters_tabular=true

echo
echo "== Instructions in RecognizeLine for the first shipped capture (callgrind)"
if command -v valgrind >/dev/null; then
    matcher=0
    while :; do
        line=$(valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" --toggle-collect='RecognizeLine*' \
                   "$build/bench/engine_bench" --benchmark_filter="BM_RecognizeShipped/$matcher\$" \
                   --benchmark_min_time=0 2>"$work/valgrind.log" | grep "^BM_RecognizeShipped/" || true)
        [ -z "$line" ] && break
        instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log")
        echo "${line##* }: $instructions instructions"
        matcher=$((matcher + 1))
    done
else
    echo "valgrind is not installed"
fi

echo
echo "== The tool as a user runs it"
"$(dirname "$0")/process-and-batches.sh" "$build" "$data"

echo
echo "== Training (train_base on 2,000 captures, one pass of step 6)"
for threads in 1 "$(nproc)"; do
    start=$(date +%s%N)
    "$build/tools/train_base" --train-count 2000 --steps 6 --threads "$threads" --out "$work/base.dat" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "--threads $threads: $(( (end - start) / 1000000 )) ms"
done

echo
echo "== The peak picking and the decoder side by side (exact reads with baza.dat, seed 9001)"
"$(dirname "$0")/decoder-strips.sh" "$build" "$data"

echo
for reader in net templates; do
    echo "== The frame reader (--reader $reader) on generated frames of wagons it was not tuned on"
    "$build/bench/frame_accuracy" --reader "$reader" --seed 9001 --wagons 300
    echo
    echo "== The frames of each wagon fused into one number (--reader $reader, wagons of 12 frames it was not tuned on)"
    "$build/bench/wagon_accuracy" --reader "$reader" --seed 9001 --wagons 150
    echo
done
echo "== The line reader on one core"
taskset -c 0 "$build/bench/linenet_bench"
echo
echo "== The locator on generated track-side frames and photos it was not tuned on"
"$build/bench/locator_accuracy" --seed 9101
echo
echo "== The locator on one core"
taskset -c 0 "$build/bench/locator_bench"
echo
echo "== tesseract beside it, on frames and on photos"
"$(dirname "$0")/tesseract-frames.sh" "$build" "$data"
"$(dirname "$0")/tesseract-frames.sh" "$build" "$data" 20 photos
if [ $# -ge 3 ]; then
    echo
    echo "== Every reader on the labelled crops of $3"
    "$(dirname "$0")/labelled-crops.sh" "$build" "$3"
fi
