#!/usr/bin/env bash
# Usage: startup_window.sh <varnwick binary> [rounds, default 7]
#
# Start-up as a user sees it: the real program on a private X server, started
# again and again with a fresh home and an empty folder, so that no listing
# weighs in. Each round times exec to the end of the first frame on screen
# (the window logs its frames through VARNWICK_FRAME_TRACE, in microseconds
# of the wall clock) and reads the process's resident memory (VmRSS) right
# after that frame. Prints every round, the medians and the verdicts against
# the goals: first frame within 0.3 s, at most 120 MB resident. Beside the
# total it prints how much of it the OpenGL driver's own libraries hold (on a
# machine without a graphics card Mesa's software renderer brings LLVM, which
# alone is resident with tens of megabytes), to tell the program's own share,
# and how many shared libraries the process has loaded by then (each one is
# mapped and relocated before the first line of the program runs).
# A performance check, not a test: note the machine's load (printed first).
set -u
BIN=$(realpath "$1")
ROUNDS=${2:-7}
GOAL_MS=300
GOAL_MB=120
. "$(dirname "$0")/../tests/app/extra/window_test_lib.sh"
window_test_workspace startup

mkdir -p "$WORK/empty"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
start_private_xvfb "$WORK"
echo "load: $(uptime)"

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

ms_list=()
mb_list=()
driver_list=()
for round in $(seq "$ROUNDS"); do
    R="$WORK/round$round"
    mkdir -p "$R/home" "$R/run" "$R/config" "$R/cache" "$R/data"
    chmod 700 "$R/run"
    FRAMES="$R/frames.txt"
    began=$(($(date +%s%N) / 1000))
    HOME="$R/home" XDG_RUNTIME_DIR="$R/run" XDG_CONFIG_HOME="$R/config" XDG_CACHE_HOME="$R/cache" \
        XDG_DATA_HOME="$R/data" VARNWICK_FRAME_TRACE="$FRAMES" "$BIN" "$WORK/empty" >"$R/app.log" 2>&1 &
    APP=$!
    PIDS+=($APP)
    for _ in $(seq 3000); do
        [ -s "$FRAMES" ] && break
        sleep 0.005
    done
    rss_kb=$(awk '/^VmRSS:/ {print $2}' /proc/"$APP"/status 2>/dev/null)
    driver_kb=$(awk '/^[0-9a-f]+-/ {name = $6} /^Rss:/ && name ~ /libLLVM|_dri\.so|libgallium/ {sum += $2} END {print sum + 0}' \
        /proc/"$APP"/smaps 2>/dev/null)
    libraries=$(awk '$6 ~ /\.so(\.|$)/ {print $6}' /proc/"$APP"/maps 2>/dev/null | sort -u | wc -l)
    [ -s "$FRAMES" ] || fail "no frame in round $round: $(tail -n3 "$R/app.log")"
    shown=$(head -n1 "$FRAMES" | awk '{print $3}')
    stop_daemon "$APP"
    unset 'PIDS[${#PIDS[@]}-1]'
    ms=$(((shown - began) / 1000))
    mb=$((rss_kb / 1024))
    driver_mb=$((driver_kb / 1024))
    printf 'round %d: first frame %d ms, resident %d MB (of which the OpenGL driver %d MB), %d shared libraries\n' \
        "$round" "$ms" "$mb" "$driver_mb" "$libraries"
    ms_list+=("$ms")
    mb_list+=("$mb")
    driver_list+=("$driver_mb")
done

ms_median=$(printf '%s\n' "${ms_list[@]}" | median)
mb_median=$(printf '%s\n' "${mb_list[@]}" | median)
driver_median=$(printf '%s\n' "${driver_list[@]}" | median)
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN {print (v <= goal) ? "PASS" : "FAIL"}'; }
printf 'median first frame: %s ms (goal <= %d ms): %s\n' "$ms_median" "$GOAL_MS" "$(verdict "$ms_median" "$GOAL_MS")"
printf 'median resident at first frame: %s MB (goal <= %d MB): %s; the OpenGL driver holds %s MB of it\n' \
    "$mb_median" "$GOAL_MB" "$(verdict "$mb_median" "$GOAL_MB")" "$driver_median"
