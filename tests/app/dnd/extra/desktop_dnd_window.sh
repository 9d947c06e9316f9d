#!/usr/bin/env bash
# Usage: desktop_dnd_window.sh <varnwick> <xdnd_target> <xdnd_source> [screenshot folder]
# Drag and drop in the real window on a private X server, with xdotool:
# - a file dragged out of the window onto a small XDND target program reaches
#   it as its file:// URI (a space and a stray byte percent-encoded);
# - right after that, a folder dragged from the left pane to the right one is
#   copied (diff -r);
# - with Shift held, a file dragged to the other pane is moved;
# - a file dragged by a small XDND source program onto the right pane is
#   copied there;
# - with a screenshot folder as the last argument, a screenshot of the panes with the
#   desktop's icons.
set -u
BIN="$1"
TARGET="$2"
SOURCE="$3"
SHOTS="${4:-}"
. "$(dirname "$0")/../../extra/window_test_lib.sh"
window_test_workspace dnd

L="$WORK/left"
R="$WORK/right"
EXT="$WORK/elsewhere"
STRAY=$(printf '\377')
mkdir -p "$L/tree/inner" "$R" "$EXT"
printf 'one\n' >"$L/tree/one.txt"
head -c 200000 /dev/urandom >"$L/tree/inner/random.bin"
printf 'stray\n' >"$L/tree/inner/odd $STRAY.txt"
printf 'move me\n' >"$L/aa-move.txt"
printf 'out\n' >"$L/zz out $STRAY.txt"
printf 'from elsewhere\n' >"$EXT/dropped.txt"
# A few kinds of file for the icons in the screenshots.
printf '#!/bin/sh\necho hi\n' >"$L/run.sh"
chmod +x "$L/run.sh"
printf 'P1\n1 1\n0\n' >"$L/picture.pbm"
(cd "$L/tree" && tar czf "$L/bundle.tar.gz" one.txt)

start_two_pane_window "$BIN" "$L" "$R"
APP=${PIDS[-1]}
alive() { kill -0 "$APP" 2>/dev/null || fail "the program ended: $(tail -n5 "$WORK/app.log")"; }

# The window's place on the screen, for the moves outside it.
eval "$(xdotool getwindowgeometry --shell "$WID")"
WX=$X
WY=$Y
# Rows of the left pane: "..", "tree", then the files by name: aa-move.txt,
# bundle.tar.gz, picture.pbm, run.sh, "zz out ?.txt". A row is 28 points
# high; the list's first row is centred at 166.
row_y() { echo $((166 + 28 * $1)); }
LEFT_X=115
RIGHT_X=1000

# drag_in_window X0 Y0 X1 Y1 [KEY]: press, move in steps, let go; KEY is
# held from the second step (once the drag has started) until after the release.
drag_in_window() {
    local x0=$1 y0=$2 x1=$3 y1=$4 key=${5:-} i since
    point_at "$x0" "$y0"
    button_down
    for i in 1 2 3 4 5 6 7 8; do
        point_at $((x0 + (x1 - x0) * i / 8)) $((y0 + (y1 - y0) * i / 8))
        [ "$i" = 2 ] && [ -n "$key" ] && keys_down "$key"
    done
    button_up
    if [ -n "$key" ]; then
        since=$(now_us)
        xdotool keyup "$key"
        drawn_since "$since"
    fi
}
keys_down() {
    local since
    since=$(now_us)
    xdotool keydown "$@"
    drawn_since "$since"
}
# The pointer to X,Y of the screen, and the frames the window draws for it.
point_on_screen() {
    local since
    since=$(now_us)
    xdotool mousemove "$1" "$2"
    drawn_since "$since" 0
}

# 1. "zz out ?.txt" out of the window onto the target program left of it.
[ -n "$SHOTS" ] && import -window root "$SHOTS/dnd-start.png"
"$TARGET" 0 100 $((WX - 10)) 800 "$WORK/received.txt" >"$WORK/target.log" 2>&1 &
TARGET_PID=$!
PIDS+=($TARGET_PID)
until_true grep -q ready "$WORK/target.log" || fail "the target program did not start"
point_at $LEFT_X "$(row_y 6)"
button_down
for x in 170 130 90 50 20; do
    point_at "$x" "$(row_y 6)"
done
# At the window's edge the drag goes out to the desktop: the program then
# runs it in a loop of its own with the target program and draws no frames
# until the drop, so these pauses pace that exchange.
xdotool mousemove --window "$WID" 2 "$(row_y 6)"
sleep 0.15
for x in $((WX - 20)) $((WX / 2)) $((WX / 2 - 5)); do
    xdotool mousemove "$x" 400
    sleep 0.3
done
xdotool mouseup 1
wait "$TARGET_PID" || fail "the target got no drop: $(cat "$WORK/target.log")"
EXPECTED="file://$(printf '%s' "$L" | sed 's/ /%20/g')/zz%20out%20%FF.txt"
printf '%s\r\n' "$EXPECTED" | cmp -s - "$WORK/received.txt" ||
    fail "the target received $(od -c "$WORK/received.txt" | head -3), not $EXPECTED"
grep -q "dropped XdndActionCopy" "$WORK/target.log" || fail "not offered as a copy: $(cat "$WORK/target.log")"
[ -f "$L/zz out $STRAY.txt" ] || fail "the dragged file is gone"
# The drag's end drawn.
window_quiet
alive

# 2. Right after the drag out, the pointer comes back into the window and
# drags the folder "tree" onto the empty part of the right pane: copied.
for x in 20 60 $LEFT_X; do
    point_at "$x" "$(row_y 1)"
done
drag_in_window $LEFT_X "$(row_y 1)" $RIGHT_X 600
until_true test -f "$R/tree/inner/random.bin" || fail "the drag between panes copied nothing: $(ls -A "$R")"
until_true diff -r "$L/tree" "$R/tree" || fail "the copied tree differs: $(diff -r "$L/tree" "$R/tree" 2>&1 | head -3)"
alive

# 3. Shift held: aa-move.txt moves to the right pane.
drag_in_window $LEFT_X "$(row_y 2)" $RIGHT_X 600 shift
until_true test -f "$R/aa-move.txt" || fail "Shift-drag put nothing into the right pane: $(ls -A "$R")"
until_true test ! -e "$L/aa-move.txt" || fail "Shift-drag left the source"
[ "$(cat "$R/aa-move.txt")" = "move me" ] || fail "the moved file changed"
alive

# 4. Another program drags a file onto the right pane.
point_on_screen 5 $((WY + 700))
xdotool mousedown 1
"$SOURCE" "$EXT/dropped.txt" >"$WORK/source.log" 2>&1 &
SOURCE_PID=$!
PIDS+=($SOURCE_PID)
# The other program takes the pointer for its drag (it says nothing when).
sleep 0.8
for x in 20 200 600 900; do
    point_on_screen $((WX + x + 100)) $((WY + 600))
done
xdotool mouseup 1
wait "$SOURCE_PID" || fail "the source program's drag failed: $(cat "$WORK/source.log")"
until_true test -f "$R/dropped.txt" || fail "the drop from another program copied nothing: $(cat "$WORK/source.log")"
cmp -s "$EXT/dropped.txt" "$R/dropped.txt" || fail "the dropped copy differs"
[ -f "$EXT/dropped.txt" ] || fail "the dropped file left its place"
alive

# 5. The panes with the desktop's icons, for a look by eye.
if [ -n "$SHOTS" ]; then
    import -window root "$SHOTS/dnd-panes.png" || fail "no screenshot"
fi
echo "PASS"
