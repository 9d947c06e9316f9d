#!/usr/bin/env bash
# Usage: startup_window.sh <varnwick binary> [rounds, default 7] [bare window binary]
#        STARTUP_ENTRIES="N ..." startup_window.sh ...: the folders given hold
#        these many files (default "0 10000": an empty one, then 10,000 files)
#
# Start-up as a user sees it: the real program on a private X server, started
# again and again with a fresh home and a folder on the command line: an empty
# one, so that no listing weighs in, and one of 10,000 files. Each
# round times exec to the end of the first frame on screen (the window logs
# its frames through VARNWICK_FRAME_TRACE, in microseconds of the wall
# clock) and reads the process's resident memory (VmRSS) right
# after that frame. Prints every round, the medians and the verdicts against
# the goals: first frame within 0.3 s, at most 120 MB resident. Beside the
# total it prints how much of it the OpenGL driver's own libraries hold (on a
# machine without a graphics card Mesa's software renderer brings LLVM, which
# alone is resident with tens of megabytes), to tell the program's own share,
# and how many shared libraries the process has loaded by then (each one is
# mapped and relocated before the first line of the program runs).
#
# Given the bare window (bench/startup_bare_window: an SDL window of the same
# size with an OpenGL 3.3 context, cleared once), each round also starts it,
# in turns before and after the program, so both meet the machine as it is
# then. The bare window is the host's floor: the medians of the per-round
# differences are what the program adds on top of it, judged against at most
# 100 ms and 15 MB above it.
#
# With STARTUP_SMAPS_DIR set, the memory map of each process at its first
# frame (/proc/PID/smaps) is kept there, one file per round and program.
# A performance check, not a test: note the machine's load (printed first).
set -u
BIN=$(realpath "$1")
ROUNDS=${2:-7}
BARE=${3:+$(realpath "$3")}
GOAL_MS=300
GOAL_MB=120
# Above a bare window of the same size on the same renderer.
GOAL_OVER_BARE_MS=100
GOAL_OVER_BARE_MB=15
. "$(dirname "$0")/../tests/app/extra/window_test_lib.sh"
window_test_workspace startup

export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
start_private_xvfb "$WORK"
[ -z "${STARTUP_SMAPS_DIR:-}" ] || mkdir -p "$STARTUP_SMAPS_DIR"

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# measure NAME DIR BINARY ARGS...: starts the binary with a fresh home in DIR,
# waits for its first frame and sets MS, MB, DRIVER_MB and LIBRARIES.
measure() {
    local name=$1 dir=$2
    shift 2
    mkdir -p "$dir/home" "$dir/run" "$dir/config" "$dir/cache" "$dir/data"
    chmod 700 "$dir/run"
    local frames="$dir/frames.txt" began app rss_kb driver_kb shown
    began=$(($(date +%s%N) / 1000))
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
        XDG_DATA_HOME="$dir/data" VARNWICK_FRAME_TRACE="$frames" "$@" >"$dir/app.log" 2>&1 &
    app=$!
    PIDS+=($app)
    for _ in $(seq 3000); do
        # A whole line: the first frame is on screen.
        [ "$(wc -l 2>/dev/null <"$frames")" -ge 1 ] 2>/dev/null && break
        sleep 0.005
    done
    rss_kb=$(awk '/^VmRSS:/ {print $2}' /proc/"$app"/status 2>/dev/null)
    driver_kb=$(awk '/^[0-9a-f]+-/ {name = $6} /^Rss:/ && name ~ /libLLVM|_dri\.so|libgallium/ {sum += $2} END {print sum + 0}' \
        /proc/"$app"/smaps 2>/dev/null)
    LIBRARIES=$(awk '$6 ~ /\.so(\.|$)/ {print $6}' /proc/"$app"/maps 2>/dev/null | sort -u | wc -l)
    [ -z "${STARTUP_SMAPS_DIR:-}" ] || cp /proc/"$app"/smaps "$STARTUP_SMAPS_DIR/$name.round$round.smaps" 2>/dev/null
    [ "$(wc -l 2>/dev/null <"$frames")" -ge 1 ] 2>/dev/null || fail "no frame from $name in round $round: $(tail -n3 "$dir/app.log")"
    shown=$(head -n1 "$frames" | awk '{print $3}')
    stop_daemon "$app"
    unset 'PIDS[${#PIDS[@]}-1]'
    MS=$(((shown - began) / 1000))
    MB=$((rss_kb / 1024))
    DRIVER_MB=$((driver_kb / 1024))
}

# run_case ENTRIES: the rounds and verdicts with a folder of ENTRIES files on
# the command line (0: an empty one, so that no listing weighs in).
run_case() {
    local entries=$1 folder="$WORK/folder-$1"
    mkdir -p "$folder"
    for i in $(seq "$entries"); do : >"$folder/entry-$i.txt"; done
    echo "folder on the command line: $entries entries"
    ms_list=()
    mb_list=()
    driver_list=()
    bare_ms_list=()
    bare_mb_list=()
    ours_ms_list=()
    ours_mb_list=()
    for round in $(seq "$ROUNDS"); do
        # The bare window goes first in every other round.
        if [ -n "$BARE" ] && [ $((round % 2)) -eq 0 ]; then
            measure bare "$WORK/$entries/round$round/bare" "$BARE"
            bare_ms=$MS bare_mb=$MB bare_libraries=$LIBRARIES
        fi
        measure program "$WORK/$entries/round$round/program" "$BIN" "$folder"
        printf 'round %d: first frame %d ms, resident %d MB (of which the OpenGL driver %d MB), %d shared libraries\n' \
            "$round" "$MS" "$MB" "$DRIVER_MB" "$LIBRARIES"
        ms_list+=("$MS")
        mb_list+=("$MB")
        driver_list+=("$DRIVER_MB")
        [ -n "$BARE" ] || continue
        program_ms=$MS program_mb=$MB
        if [ $((round % 2)) -eq 1 ]; then
            measure bare "$WORK/$entries/round$round/bare" "$BARE"
            bare_ms=$MS bare_mb=$MB bare_libraries=$LIBRARIES
        fi
        printf '         bare window: first frame %d ms, resident %d MB, %d shared libraries; the program adds %d ms, %d MB\n' \
            "$bare_ms" "$bare_mb" "$bare_libraries" $((program_ms - bare_ms)) $((program_mb - bare_mb))
        bare_ms_list+=("$bare_ms")
        bare_mb_list+=("$bare_mb")
        ours_ms_list+=($((program_ms - bare_ms)))
        ours_mb_list+=($((program_mb - bare_mb)))
    done

    ms_median=$(printf '%s\n' "${ms_list[@]}" | median)
    mb_median=$(printf '%s\n' "${mb_list[@]}" | median)
    driver_median=$(printf '%s\n' "${driver_list[@]}" | median)
    verdict() { awk -v v="$1" -v goal="$2" 'BEGIN {print (v <= goal) ? "PASS" : "FAIL"}'; }
    printf 'median first frame: %s ms (goal <= %d ms): %s\n' "$ms_median" "$GOAL_MS" "$(verdict "$ms_median" "$GOAL_MS")"
    printf 'median resident at first frame: %s MB (goal <= %d MB): %s; the OpenGL driver holds %s MB of it\n' \
        "$mb_median" "$GOAL_MB" "$(verdict "$mb_median" "$GOAL_MB")" "$driver_median"
    if [ -n "$BARE" ]; then
        printf 'bare window (the host floor), medians: first frame %s ms, resident %s MB\n' \
            "$(printf '%s\n' "${bare_ms_list[@]}" | median)" "$(printf '%s\n' "${bare_mb_list[@]}" | median)"
        ours_ms=$(printf '%s\n' "${ours_ms_list[@]}" | median)
        ours_mb=$(printf '%s\n' "${ours_mb_list[@]}" | median)
        printf "the program's own, medians of the per-round differences: %s ms (goal <= +%d ms): %s, %s MB (goal <= +%d MB): %s\n" \
            "$ours_ms" "$GOAL_OVER_BARE_MS" "$(verdict "$ours_ms" "$GOAL_OVER_BARE_MS")" \
            "$ours_mb" "$GOAL_OVER_BARE_MB" "$(verdict "$ours_mb" "$GOAL_OVER_BARE_MB")"
    else
        echo "over a bare window (goal <= +$GOAL_OVER_BARE_MS ms, +$GOAL_OVER_BARE_MB MB): not judged, no bare window given"
    fi
}

echo "load: $(uptime)"
for entries in ${STARTUP_ENTRIES:-0 10000}; do run_case "$entries"; done
echo "load: $(uptime)"
