#!/bin/sh
# The live page in headless Chromium, against the real programs: railnum serve over a
# fresh log (SQLite, or the PostgreSQL database given), page_test.py opens the page, then
# railnum watch logs the test video's wagons, which must appear on the page; one is
# corrected through the page and the service must report it.
#   page-in-chromium.sh RAILNUM VIDEO WAGONS [LOG] [SCREENSHOT] [PAGE_TEST_OPTION...]
set -eu
railnum=$1
video=$2
wagons=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-page.XXXXXX")
log=${4:-$work/log.db}
screenshot=${5:-}
shift $(($# < 5 ? $# : 5))
serve_pid=""
page_pid=""
cleanup() {
    [ -n "$page_pid" ] && kill "$page_pid" 2>/dev/null
    [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

token=page-test-token
printf '%s\n' "$token" >"$work/token"
"$railnum" serve --db "$log" --listen 127.0.0.1:0 --token-file "$work/token" 2>"$work/serve.err" &
serve_pid=$!
url=""
for _ in $(seq 100); do
    url=$(sed -n 's|.* on \(http://127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$work/serve.err")
    [ -n "$url" ] && break
    kill -0 "$serve_pid" 2>/dev/null || { cat "$work/serve.err" >&2; exit 1; }
    sleep 0.1
done
[ -n "$url" ] || { echo "railnum serve did not say where it listens" >&2; cat "$work/serve.err" >&2; exit 1; }

/usr/bin/python3 "$(dirname "$0")/service/page_test.py" --url "$url" --token "$token" --expect-wagons "$wagons" \
    ${screenshot:+--screenshot "$screenshot"} "$@" &
page_pid=$!
sleep 3  # the page open and live before the first wagon is logged
"$railnum" watch "$video" --db "$log" --jobs 2 >"$work/watch.out" 2>"$work/watch.err" ||
    { cat "$work/watch.err" >&2; exit 1; }
status=0
wait "$page_pid" || status=$?
page_pid=""
[ "$status" -eq 0 ] || cat "$work/serve.err" "$work/watch.err" >&2
exit "$status"
