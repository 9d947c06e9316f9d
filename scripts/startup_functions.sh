#!/usr/bin/env bash
# Usage: scripts/startup_functions.sh <varnwick binary> [output, default src/startup_functions.txt]
#
# Writes the list of the program's own functions that run from exec to the
# end of the first frame, which the linker places side by side at the head
# of the code (src/CMakeLists.txt). The kernel maps a program's code in
# blocks of 64 KB around each page it first touches: the thousand functions
# of a start-up (0.9 MB), spread over all of the code, made 5.3 MB of it
# resident at the first frame; side by side they make 1.4 MB.
#
# Run it again when start-up changes much (new subsystems started at once):
# a function missing from the list still works, it only lies elsewhere; a
# name the program no longer has is ignored. It runs the program under
# valgrind's callgrind on a private X server, once with an empty folder and
# once with 10,000 files, as bench/startup_window.sh starts it.
set -u
BIN=$(realpath "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUTPUT=${2:-$ROOT/src/startup_functions.txt}
command -v valgrind >/dev/null && command -v callgrind_control >/dev/null || {
    echo "needs valgrind (callgrind)" >&2
    exit 1
}
. "$ROOT/tests/app/extra/window_test_lib.sh"
window_test_workspace startup-functions
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
start_private_xvfb "$WORK"

# profile ENTRIES: callgrind's counts up to the first frame, in WORK/ENTRIES.out.
profile() {
    local entries=$1 dir="$WORK/$1" app
    mkdir -p "$dir/folder" "$dir/home" "$dir/run" "$dir/config" "$dir/cache" "$dir/data"
    chmod 700 "$dir/run"
    for i in $(seq "$entries"); do : >"$dir/folder/entry-$i.txt"; done
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
        XDG_DATA_HOME="$dir/data" VARNWICK_FRAME_TRACE="$dir/frames.txt" \
        valgrind --tool=callgrind --callgrind-out-file="$dir/callgrind.%p" --dump-instr=no --compress-strings=no \
        --demangle=no --smc-check=all-non-file "$BIN" "$dir/folder" >"$dir/app.log" 2>&1 &
    app=$!
    PIDS+=($app)
    for _ in $(seq 3000); do
        [ "$(wc -l 2>/dev/null <"$dir/frames.txt")" -ge 1 ] 2>/dev/null && break
        sleep 0.05
    done
    [ "$(wc -l 2>/dev/null <"$dir/frames.txt")" -ge 1 ] 2>/dev/null || fail "no first frame: $(tail -n3 "$dir/app.log")"
    callgrind_control -d "$app" >/dev/null
    # The dump is written as "callgrind.PID.1" once the program took the request.
    for _ in $(seq 600); do
        [ -s "$dir/callgrind.$app.1" ] && break
        sleep 0.05
    done
    sleep 1
    stop_daemon "$app"
    unset 'PIDS[${#PIDS[@]}-1]'
    cp "$dir/callgrind.$app.1" "$WORK/$entries.out" || fail "no profile from the program"
}

profile 0
profile 10000
# The names (as the linker knows them) of the functions with a cost in the
# program's own object; callgrind marks recursion levels with 'N.
{
    echo "# The program's functions that run up to its first frame, placed together"
    echo "# by the linker. Made by scripts/startup_functions.sh; do not edit by hand."
    awk -v bin="$BIN" '
        /^ob=/ { ob = substr($0, 4) }
        /^fn=/ && ob == bin { name = substr($0, 4); sub(/\047[0-9]+$/, "", name); if (name ~ /^[A-Za-z_]/) print name }
    ' "$WORK/0.out" "$WORK/10000.out" | LC_ALL=C sort -u
} >"$OUTPUT"
echo "$(grep -vc '^#' "$OUTPUT") functions in $OUTPUT"
