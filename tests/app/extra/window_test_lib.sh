# Sourced by the window tests.
. "$(dirname "${BASH_SOURCE[0]}")/../../support/scratch.sh"

# window_test_workspace NAME: makes WORK (a temporary folder), PIDS (processes
# to end), fail(), and traps that end every process in PIDS and remove WORK.
window_test_workspace() {
    scratch_workspace "$1"
}

# start_private_xvfb WORK_DIR: starts a private X server on a free display
# number, exports DISPLAY and appends the server's pid to PIDS. A loaded machine can take seconds to start the server
# (it compiles its keymap first), so wait for the whole display line.
start_private_xvfb() {
    local work=$1
    exec 3<> "$work/displayfd"
    start_daemon "$work/xvfb.log" Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp
    for _ in $(seq 300); do
        grep -q '^[0-9][0-9]*$' "$work/displayfd" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '^[0-9][0-9]*$' "$work/displayfd" || fail "Xvfb did not start: $(tail -n3 "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/displayfd")"
}

# The program's main window, and its title as the program set it (UTF-8).
# The title is read from _NET_WM_NAME: xdotool's own name matching decodes
# WM_NAME in the C locale, which fails for a UTF-8 title like ours.
varnwick_window() { xdotool search --classname '^varnwick$' 2>/dev/null | head -n1; }
window_name() {
    xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}
