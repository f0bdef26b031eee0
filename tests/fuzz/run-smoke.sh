#!/bin/sh
# Builds the fuzz targets with clang and runs each for SECONDS seconds (all five at
# once) on seed corpora in a temporary folder. Exits 1 when a target finds a crash,
# a sanitizer report, a leak or a hang, or the frame target an input that costs more
# work than its size and frame allow, naming the reproducer.
#   tests/fuzz/run-smoke.sh SECONDS
set -u

seconds=${1:-30}
case $seconds in ''|*[!0-9]*) echo "usage: $0 SECONDS" >&2; exit 2 ;; esac

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
    echo "run-smoke: clang++ not found, skipping the fuzz smoke run"
    exit 0
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_FUZZ_DIR:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 4)

CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >/dev/null || { cmake --build "$build"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-fuzz-smoke.XXXXXX") || exit 1
echo "run-smoke: corpora, logs and reproducers in $work"

# Seeds.
mkdir -p "$work/bmp" "$work/base" "$work/threshold" "$work/cli" "$work/frame"
for f in "$root"/tests/data/bmp/g/*.bmp "$root"/tests/data/bmp/b/*.bmp \
         "$root"/tests/data/bmp/roundtrip/*.bmp "$root"/data/cap*.bmp; do
    [ -f "$f" ] && cp "$f" "$work/bmp/$(basename "$(dirname "$f")")-$(basename "$f")"
done
# Frames of every format the reader takes: the test frames (PNG, JPEG), a capture (BMP)
# and the same capture as PGM; and progressive JPEG files that repeat a scan.
cp "$root"/tests/data/frames/w0002_f02.png "$root"/tests/data/frames/w0001_f02.jpg "$root/data/cap001.bmp" "$work/frame/"
{ printf 'P5\n63 18\n255\n'; head -c 1134 "$root/data/baza.dat"; } > "$work/frame/base-bytes.pgm"
"$build/frame_seeds" "$work/frame" || exit 1
cp "$root/data/baza.dat" "$work/base/full"
for n in 0 1 6007 6008 6009 30040 60079; do
    head -c "$n" "$root/data/baza.dat" > "$work/base/cut-$n"
done
i=0
for t in "0050" "-3x" "\$1F" "50" " +7" "-2147483648" "99999999999" "\$7fffffff" "" "   " "12a" "-"; do
    i=$((i + 1))
    printf '%s' "$t" > "$work/threshold/t$i"
done
# Arguments joined with NUL bytes, as the target splits them.
seed() {
    name=$1; shift
    { printf '%s' "$1"; shift; for a in "$@"; do printf '\000%s' "$a"; done; } > "$work/cli/$name"
}
seed help --help
seed version --version
seed recognize-help recognize --help
seed recognize-missing recognize --base none.dat x.bmp
seed recognize-json recognize --json --threshold 0050 .
seed recognize-csv recognize --format csv --expect 066730565 a.bmp b.bmp
seed trace trace --plot p.svg x.bmp
seed base-info base info baza.dat
seed base-render base render b.dat --out x.png --scale 004
seed train train --out t.dat --steps 6,3 .
seed unknown frobnicate -x

status=0
for target in bmp base threshold cli frame; do
    # The largest frames an input of the frame target's size can hold (its seeds' size
    # bounds it) decode in four seconds under the sanitizers, in 600 MB: one that takes
    # 10 s or 2 GB is a finding, as is one whose work passes the target's own budget.
    limits="-timeout=25 -rss_limit_mb=4096"
    case $target in
        bmp) exe=fuzz_bmp ;; base) exe=fuzz_base ;;
        threshold) exe=fuzz_threshold ;; cli) exe=fuzz_cli_arguments ;;
        frame) exe=fuzz_frame; limits="-timeout=10 -rss_limit_mb=2048" ;;
    esac
    mkdir -p "$work/$target-artifacts"
    # shellcheck disable=SC2086 # $limits is meant to split into options
    "$build/$exe" "$work/$target" -max_total_time="$seconds" $limits \
        -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" \
        > "$work/$target.log" 2>&1 &
    eval "pid_$target=\$!"
done
for target in bmp base threshold cli frame; do
    eval "pid=\$pid_$target"
    wait "$pid"
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
    echo "run-smoke: $target: ${runs:-?} executions, exit $rc"
    found=$(ls "$work/$target-artifacts" 2>/dev/null)
    if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
        status=1
        grep -E "ERROR|SUMMARY|runtime error|==[0-9]+==" "$work/$target.log" | head -n 5
        for f in $found; do echo "run-smoke: $target: reproducer $work/$target-artifacts/$f"; done
        echo "run-smoke: $target: log $work/$target.log"
    fi
done
[ "$status" -eq 0 ] && echo "run-smoke: no findings"
exit "$status"
