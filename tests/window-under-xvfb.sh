#!/bin/sh
# The real window under Xvfb and twm, driven with xdotool as a user would: its frame
# must be centred on the screen; then three presses of "Следующий файл", a threshold
# typed into its field, a press of "Распознать образ", and a screenshot must show the
# fourth test picture enlarged five times at the paint box's place.
# Usage: window-under-xvfb.sh DEMO_PROGRAM DATA_FOLDER [SCREENSHOT.png]
set -eu
demo=$1
data=$2
screenshot=${3:-}

work=$(mktemp -d)
cleanup() {
    [ -n "${demo_pid:-}" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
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
# The real window on that display, even when the caller runs the other tests offscreen.
QT_QPA_PLATFORM=xcb
export DISPLAY QT_QPA_PLATFORM

# A window manager that frames windows, as on a desktop. Xvfb's own fonts stand in for
# the ones twm asks for by default, and twm places a window itself instead of waiting
# for the user to.
command -v twm >/dev/null || { echo "twm is missing (Debian package twm)"; exit 1; }
printf '%s "fixed"\n' TitleFont ResizeFont MenuFont IconFont IconManagerFont >"$work/twmrc"
echo RandomPlacement >>"$work/twmrc"
twm -f "$work/twmrc" >/dev/null 2>&1 &
wm_pid=$!

(cd "$work" && exec "$demo") >"$work/demo.log" 2>&1 &
demo_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Демонстрационная версия" | head -n 1)
[ -n "$window" ] || { echo "the window did not show"; cat "$work/demo.log"; exit 1; }

info() {  # info FIELD WINDOW [OPTION]: a number xwininfo gives, e.g. "Absolute upper-left X"
    xwininfo ${3:-} -id "$2" | sed -n "s/^ *$1: *\([-0-9a-fx]*\).*/\1/p"
}
root=$(info "Root window id" "$window" -tree)
frame_of() {  # the root's child that holds the window: its frame once the manager has framed it
    at=$1
    while parent=$(info "Parent window id" "$at" -tree) && [ -n "$parent" ] && [ "$parent" != "$root" ]; do
        at=$parent
    done
    echo "$at"
}
# The frame (xwininfo gives its outer corner) centred on the 1024 x 768 screen, to a
# pixel. The window takes its place once twm has framed it, so this is asked again for a
# while.
centred() {
    frame=$(frame_of "$window")
    [ "$frame" != "$window" ] || return 1
    border=$(info "Border width" "$frame")
    frame_x=$(info "Absolute upper-left X" "$frame")
    frame_y=$(info "Absolute upper-left Y" "$frame")
    frame_width=$(($(info Width "$frame") + 2 * border))
    frame_height=$(($(info Height "$frame") + 2 * border))
    off_x=$((2 * frame_x + frame_width - 1024))
    off_y=$((2 * frame_y + frame_height - 768))
    [ "${off_x#-}" -le 2 ] && [ "${off_y#-}" -le 2 ]
}
for _ in $(seq 50); do centred && break; sleep 0.1; done
centred || { echo "frame ${frame_width:-?}x${frame_height:-?} at ${frame_x:-?},${frame_y:-?} is not centred"; exit 1; }
sleep 0.5  # let it finish its first paint before the clicks arrive

# xdotool counts the title bar twice under twm; xwininfo gives the client area as it is.
X=$(info "Absolute upper-left X" "$window")
Y=$(info "Absolute upper-left Y" "$window")
WIDTH=$(info Width "$window")
HEIGHT=$(info Height "$window")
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
