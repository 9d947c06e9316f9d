#!/usr/bin/env bash
# Usage: fluid_window.sh <varnwick binary> [entries, default 1000000]
#
# The real window on a private X server showing a folder of a million files
# on tmpfs: header clicks (a re-sort), Ctrl+A (select all, then none) and a
# folder that keeps changing (a file appended every 100 ms for a minute, so
# the folder is refreshed automatically again and again). The window logs every frame
# (VARNWICK_FRAME_TRACE); no frame may take longer than 50 ms, and while the
# folder keeps changing the interface thread may use at most 5 % of a core.
# It also prints the process's peak resident memory (VmHWM) per entry, an
# upper bound of what the listings take (fonts and drawing buffers count too).
# A performance check, not a test: run it by hand on a quiet machine.
set -u
BIN=$(realpath "$1")
COUNT=${2:-1000000}
. "$(dirname "$0")/../tests/app/extra/window_test_lib.sh"
window_test_workspace fluid

SHM=/dev/shm
[ -w "$SHM" ] || SHM=/tmp
BIG=$(mktemp -d "$SHM/varnwick-fluid-XXXXXX")
APPENDER=""
cleanup_big() {
    [ -n "$APPENDER" ] && kill "$APPENDER" 2>/dev/null
    rm -rf "$BIG"
    scratch_cleanup
}
trap cleanup_big EXIT

mkdir -p "$WORK/home" "$WORK/run" "$WORK/config" "$WORK/cache"
chmod 700 "$WORK/run"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY

echo "making $COUNT files in $BIG ..."
(cd "$BIG" && seq -f 'file_%07g.txt' 1 "$COUNT" | xargs touch) || fail "could not make the folder"

start_private_xvfb "$WORK"
FRAMES="$WORK/frames.txt"
VARNWICK_FRAME_TRACE="$FRAMES" "$BIN" "$BIG" >"$WORK/app.log" 2>&1 &
APP=$!
PIDS+=($APP)

WID=""
for _ in $(seq 900); do
    WID=$(varnwick_window)
    [ -n "$WID" ] && break
    sleep 0.1
done
[ -n "$WID" ] || fail "no window"
xdotool windowfocus --sync "$WID"
xdotool mousemove --window "$WID" 700 600

# Waits until no listing thread of the program runs (and one ran), then a
# little longer for the frame that takes it in.
listing_threads() { cat /proc/"$APP"/task/*/comm 2>/dev/null | grep -c '^varnwick-list'; }
wait_listed() {
    for _ in $(seq 600); do
        [ "$(listing_threads)" -eq 0 ] && { sleep 1; return 0; }
        sleep 0.1
    done
    fail "the listing did not finish"
}
sleep 2
wait_listed

now_us() { date +%s%6N; }
# Interface thread (the main thread) processor time in clock ticks.
ui_ticks() { sed 's/^.*) //' "/proc/$APP/task/$APP/stat" | awk '{ print $12 + $13 }'; }

# Over the frames that began within [from, to] (microseconds): how many,
# the longest whole frame and the longest part of the program's own work in
# one frame (the rest is drawing, which a software renderer on a busy
# machine stretches), both in ms.
frames_in() {
    awk -v a="$1" -v b="$2" 'NF == 3 && $1 >= a && $1 <= b { n++; f = $3 - $1; w = $2 - $1; if (f > mf) mf = f; if (w > mw) mw = w }
        END { printf "%d %d %d\n", n, mf / 1000, mw / 1000 }' "$FRAMES"
}

FAILED=0
report() {  # name from to
    local n frame work
    read -r n frame work < <(frames_in "$2" "$3")
    echo "$1: $n frames, longest $frame ms (own work at most $work ms)"
    [ "$frame" -le 50 ] || { echo "  a frame took over 50 ms"; FAILED=1; }
}

# Header clicks: Size, Size again (descending), Name, each given time to finish.
HEADER_Y=131
T0=$(now_us)
for x in 462 462 60; do
    xdotool mousemove --window "$WID" "$x" "$HEADER_Y" click 1
    sleep 3
done
xdotool mousemove --window "$WID" 700 600
report "header clicks" "$T0" "$(now_us)"

# Ctrl+A marks everything, the second one clears the marks.
T0=$(now_us)
for _ in 1 2 3 4; do
    xdotool key ctrl+a
    sleep 1.5
done
report "Ctrl+A" "$T0" "$(now_us)"

# A file appended every 100 ms for 60 s: automatic refreshes over and over,
# each at most once per four times the time a listing takes. The listings
# are counted as they start.
T0=$(now_us)
TICKS0=$(ui_ticks)
(while :; do printf 'x' >>"$BIG/growing.log"; sleep 0.1; done) &
APPENDER=$!
LISTINGS=0
RUNNING=0
for _ in $(seq 600); do
    NOW=$(listing_threads)
    [ "$NOW" -gt 0 ] && [ "$RUNNING" -eq 0 ] && LISTINGS=$((LISTINGS + 1))
    RUNNING=$NOW
    sleep 0.1
done
kill "$APPENDER"
APPENDER=""
TICKS1=$(ui_ticks)
T1=$(now_us)
report "changing folder" "$T0" "$T1"
echo "changing folder: $LISTINGS automatic refreshes"
[ "$LISTINGS" -gt 0 ] || { echo "  the folder was never refreshed"; FAILED=1; }
HZ=$(getconf CLK_TCK)
CPU=$(awk -v t=$((TICKS1 - TICKS0)) -v hz="$HZ" -v us=$((T1 - T0)) 'BEGIN { printf "%.1f", 100 * (t / hz) / (us / 1e6) }')
echo "changing folder: interface thread used $CPU % of a core"
awk -v c="$CPU" 'BEGIN { exit !(c < 5) }' || { echo "  not under 5 %"; FAILED=1; }

kill -0 "$APP" 2>/dev/null || fail "the program ended"
HWM_KB=$(awk '/^VmHWM:/ { print $2 }' "/proc/$APP/status")
echo "memory: peak $((HWM_KB * 1024 / COUNT)) bytes per entry (VmHWM $((HWM_KB / 1024)) MiB, whole process)"
[ $FAILED -eq 0 ] && echo "fluid window: ok" || exit 1
