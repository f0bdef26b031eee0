#!/bin/sh
# How fast railnum watch reads a full HD camera's video on given cores: a generated
# 1920 x 1080 MJPG video of wagons passing (seed 9501, held out from all tuning) read
# RUNS times, with the default search and with a track-side camera's digit heights; the
# frames per second of each run, as a whole and once started (less the time to start and
# read a one-frame video: the rate a live camera is kept up with), and the wagons logged
# with their numbers.
#   watch-rate.sh BUILD_DIR CORES [RUNS] [WAGONS]     (CORES as taskset takes them: 4-7)
set -eu
build=$1
cores=$2
runs=${3:-3}
wagons=${4:-20}
jobs=$(taskset -c "$cores" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-watch-rate.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

"$build/tools/make_scenes" --seed 9501 --wagons "$wagons" --size 1920x1080 --video "$work/hd.avi" \
    --out "$work/scenes" >/dev/null
"$build/tools/make_scenes" --seed 9502 --wagons 1 --frames-per-wagon 1 --size 1920x1080 --video "$work/one.avi" \
    --out "$work/scenes" >/dev/null
frames=$(($(wc -l <"$work/hd.truth.csv") - 1))
echo "$frames frames of 1920 x 1080 ($wagons wagons), $jobs cores ($cores)"
echo
echo "| search | run | seconds | frames/s | once started | wagons logged, with a number |"
echo "|---|---|---|---|---|---|"
# Nanoseconds to watch a video to its end, with the search's options.
timed_watch() {
    rm -f "$work/log.db"*
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    taskset -c "$cores" "$build/cli/railnum" watch "$1" --db "$work/log.db" --jobs "$jobs" $options \
        >/dev/null 2>"$work/watch.err"
    end=$(date +%s%N)
    echo $((end - start))
}

for search in default camera; do
    options=""
    [ "$search" = camera ] && options="--min-height 14 --max-height 40"
    for run in $(seq "$runs"); do
        started=$(timed_watch "$work/one.avi")
        whole=$(timed_watch "$work/hd.avi")
        logged=$(sed -n 's/.*: \([0-9]* wagons logged ([0-9]* with a number)\).*/\1/p' "$work/watch.err")
        awk -v s="$search" -v r="$run" -v ns="$whole" -v first="$started" -v f="$frames" -v l="$logged" \
            'BEGIN { printf "| %s | %d | %.2f | %.1f | %.1f | %s |\n", s, r, ns / 1e9, f / (ns / 1e9),
                     (f - 1) / ((ns - first) / 1e9), l }'
    done
done
