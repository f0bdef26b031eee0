#!/bin/sh
# Frames read per second by railnum read and by railnum serve's POST /api/read, on the
# same frame and the same cores: read over a folder of copies of the frame, serve posted
# the frame by as many clients as it has cores, twice over, for SECONDS.
#   serve-read-rate.sh BUILD_DIR FRAME CORES [SECONDS]     (CORES as taskset takes them: 0-3)
set -eu
build=$1
frame=$2
cores=$3
seconds=${4:-10}
jobs=$(taskset -c "$cores" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-rate.XXXXXX")
serve_pid=""
trap '[ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null; rm -rf "$work"' EXIT INT TERM
extension=${frame##*.}
for k in $(seq 400); do ln -s "$(realpath "$frame")" "$work/f$k.$extension"; done
mkdir "$work/frames" && mv "$work"/f*."$extension" "$work/frames/"

read_rate=$(taskset -c "$cores" "$build/cli/railnum" read --jobs "$jobs" --format csv "$work/frames" 2>&1 >/dev/null |
    sed -n 's/.* \([0-9.]*\) frames\/s.*/\1/p')

taskset -c "$cores" "$build/cli/railnum" serve --db "$work/log.db" --listen 127.0.0.1:0 2>"$work/serve.err" &
serve_pid=$!
url=""
for _ in $(seq 100); do
    url=$(sed -n 's|.* on \(http://127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$work/serve.err")
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { cat "$work/serve.err" >&2; exit 1; }
post_rate=$(/usr/bin/python3 - "$url" "$frame" "$((2 * jobs))" "$seconds" <<'PYTHON'
import http.client, sys, threading, time, urllib.parse
url, frame, clients, seconds = sys.argv[1], open(sys.argv[2], "rb").read(), int(sys.argv[3]), float(sys.argv[4])
parts = urllib.parse.urlsplit(url)
kind = "image/png" if frame.startswith(b"\x89PNG") else "image/jpeg"
done, failed, end = [0], [0], time.monotonic() + seconds
lock = threading.Lock()
def post():
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    while time.monotonic() < end:
        connection.request("POST", "/api/read", frame, {"Content-Type": kind})
        response = connection.getresponse()
        response.read()
        with lock:
            done[0] += response.status == 200
            failed[0] += response.status != 200
threads = [threading.Thread(target=post) for _ in range(clients)]
started = time.monotonic()
for thread in threads: thread.start()
for thread in threads: thread.join()
print(f"{done[0] / (time.monotonic() - started):.1f} {failed[0]}")
PYTHON
)
echo "| cores | railnum read, frames/s | POST /api/read, frames/s | errors | POST / read |"
echo "|---|---:|---:|---:|---:|"
echo "$jobs $read_rate $post_rate" | awk '{ printf "| %d | %.1f | %.1f | %d | %.0f %% |\n", $1, $2, $3, $4, 100 * $3 / $2 }'
