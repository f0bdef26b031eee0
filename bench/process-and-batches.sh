#!/bin/sh
# The command-line tool as a user runs it: one picture as a whole process (start-up,
# base, picture, recognition, exit), the time the first picture of a process reports,
# and a batch of generated captures on 1 to all cores with the share of linear scaling.
#   process-and-batches.sh BUILD_DIR DATA_DIR [CAPTURES]
set -eu
build=$1
data=$2
count=${3:-10000}
railnum=$build/cli/railnum
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now_ns() { date +%s%N; }

runs=300
start=$(now_ns)
i=0
while [ "$i" -lt "$runs" ]; do
    "$railnum" recognize --base "$data/baza.dat" "$data/cap001.bmp" >/dev/null 2>&1
    i=$((i + 1))
done
end=$(now_ns)
echo "whole process, one picture: $(( (end - start) / runs / 1000 )) us a run (mean of $runs)"

first=$("$railnum" recognize --base "$data/baza.dat" --format json "$data/cap001.bmp" 2>/dev/null |
        sed -n 's/.*"elapsed_ms":\([0-9]*\).*/\1/p')
echo "reported time of a process's first picture: $first ms"

"$build/tools/make_captures" --seed 5005 --count "$count" --out "$work/captures" >/dev/null
cores=$(nproc)
single=""
for jobs in 1 2 4 8 16 32 64; do
    [ "$jobs" -gt "$cores" ] && jobs=$cores
    rate=$("$railnum" recognize --base "$data/baza.dat" --jobs "$jobs" "$work/captures" 2>&1 >/dev/null |
           sed -n 's/.* \([0-9]*\) pictures\/s$/\1/p')
    [ -z "$single" ] && single=$rate
    share=$(awk -v r="$rate" -v s="$single" -v j="$jobs" 'BEGIN { printf "%.0f", 100 * r / (s * j) }')
    echo "batch of $count captures, --jobs $jobs: $rate pictures/s ($share % of linear)"
    [ "$jobs" -eq "$cores" ] && break
done
