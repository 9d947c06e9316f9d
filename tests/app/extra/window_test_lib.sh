# Sourced by the window tests.

# window_test_workspace NAME: makes WORK (a temporary folder), PIDS (processes
# to end), fail(), and a trap that ends every process in PIDS and removes WORK.
window_test_workspace() {
    WORK=$(mktemp -d "/tmp/varnwick-$1-XXXXXX")
    PIDS=()
    trap window_test_cleanup EXIT
}
window_test_cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
fail() { echo "FAIL: $*"; exit 1; }

# start_private_xvfb WORK_DIR: starts a private X server on a free display
# number, exports DISPLAY and appends the server's pid to PIDS. A loaded machine can take seconds to start the server
# (it compiles its keymap first), so wait for the whole display line.
start_private_xvfb() {
    local work=$1
    exec 3<> "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    PIDS+=($!)
    for _ in $(seq 300); do
        grep -q '^[0-9][0-9]*$' "$work/displayfd" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '^[0-9][0-9]*$' "$work/displayfd" || { echo "FAIL: Xvfb did not start: $(tail -n3 "$work/xvfb.log")"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/displayfd")"
}
