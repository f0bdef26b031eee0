#!/bin/sh
# The real window under Xvfb, driven with xdotool as a user would: three presses of
# "Следующий файл", a threshold typed into its field, a press of "Распознать образ".
# Then a screenshot must show the fourth test picture enlarged five times at the paint
# box's place. Usage: window-under-xvfb.sh DEMO_PROGRAM DATA_FOLDER [SCREENSHOT.png]
set -eu
demo=$1
data=$2
screenshot=${3:-}

work=$(mktemp -d)
cleanup() {
    [ -n "${demo_pid:-}" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
cp "$data"/cap*.bmp "$data"/baza.dat "$work"/

# Xvfb picks a free display and writes its number to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY

(cd "$work" && exec "$demo") >"$work/demo.log" 2>&1 &
demo_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Демонстрационная версия" | head -n 1)
sleep 0.5  # mapped; let it finish its first paint before the clicks arrive
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
[ "$WIDTH" = 588 ] && [ "$HEIGHT" = 265 ] || { echo "window is ${WIDTH}x$HEIGHT, not 588x265"; exit 1; }

click() {  # the centre of a control at left, top, width, height in the client area
    xdotool mousemove $((X + $1 + $3 / 2)) $((Y + $2 + $4 / 2)) click 1
    sleep 0.3
}
for _ in 1 2 3; do click 8 208 137 25; done  # Button14: pictures 2, 3, 4
click 240 168 81 21                          # Edit5
xdotool key ctrl+a type 150
click 8 136 137 25                           # Button13
sleep 0.5

# The events are queued in order; on a slow machine the window may need a while to
# work through them, so the screenshot is taken again until it matches or time is up.
convert "$work/cap004.bmp" -filter point -scale 500% "$work/expected.png"
for _ in $(seq 20); do
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "315x90+$((X + 8))+$((Y + 24))" +repage "$work/shown.png"
    differing=$(compare -metric AE "$work/shown.png" "$work/expected.png" null: 2>&1 || true)
    [ "$differing" = 0 ] && break
    sleep 0.5
done
if [ -n "$screenshot" ]; then
    convert "$work/screen.png" -crop "588x265+$X+$Y" +repage "$screenshot"
fi
kill -0 "$demo_pid" || { echo "the window closed"; cat "$work/demo.log"; exit 1; }
[ "$differing" = 0 ] || { echo "paint box differs from cap004.bmp enlarged in $differing pixels"; exit 1; }
echo "the window shows cap004.bmp enlarged five times"
