#!/usr/bin/env bash
# Usage: dialog_frames.sh <varnwick binary> [moves per phase, default 80]
#
# What an open dialog costs each frame of the real window on a private X
# server: the pointer moves over the panes (a frame per move) with no dialog,
# then with the "Create folder" dialog (F7) open, in the light and the dark
# theme. The window logs every frame (VARNWICK_FRAME_TRACE); the median time
# to draw a frame (begin to on screen) with the dialog open may be at most
# 1.3 times the one without. Mesa's software renderer draws here, single
# threaded as in the window tests. A performance check, not a test.
set -u
BIN=$(realpath "$1")
MOVES=${2:-80}
. "$(dirname "$0")/../tests/app/extra/window_test_lib.sh"
window_test_workspace dialog-frames
mkdir -p "$WORK/left"
for i in $(seq 40); do : >"$WORK/left/file_$i.txt"; done

now_us() { date +%s%6N; }
# The median and the 90th percentile of the frames that began within
# [from, to] (microseconds), in ms.
frames_in() {
    awk -v a="$1" -v b="$2" '$1 >= a && $1 <= b { print ($3 - $1) / 1000 }' "$FRAMES" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR == 0) { print "0 0 0"; exit } printf "%d %.1f %.1f\n", NR, v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.5)] }'
}
# The pointer back and forth over the rows: each move is a frame.
wiggle() {
    local i
    for i in $(seq "$MOVES"); do
        xdotool mousemove --window "$WID" $((300 + (i % 2) * 40)) $((260 + (i % 7) * 28))
        sleep 0.05
    done
}

FAILED=0
for theme in light dark; do
    FRAMES="$WORK/frames-$theme.txt"
    extra=""
    [ "$theme" = dark ] && extra="theme\tdark\n"
    APP_ENV=(VARNWICK_FRAME_TRACE="$FRAMES")
    start_two_pane_window "$BIN" "$WORK/left" "$WORK/left" "$extra"
    T0=$(now_us)
    wiggle
    read -r n_plain plain plain90 < <(frames_in "$T0" "$(now_us)")
    xdotool key F7
    sleep 2  # the dialog's opening animation is over
    T0=$(now_us)
    wiggle
    read -r n_dialog dialog dialog90 < <(frames_in "$T0" "$(now_us)")
    xdotool key Escape
    ratio=$(awk -v a="$dialog" -v b="$plain" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    verdict=ok
    awk -v r="$ratio" 'BEGIN { exit !(r <= 1.3) }' || { verdict=MISS; FAILED=1; }
    echo "$theme: without a dialog $plain ms (90 % $plain90, $n_plain frames), with one $dialog ms (90 % $dialog90, $n_dialog frames): ${ratio}x, goal <= 1.3: $verdict"
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
[ $FAILED -eq 0 ]
