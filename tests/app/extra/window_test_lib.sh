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

# start_two_pane_window BIN LEFT RIGHT [SETTINGS]: a private home, settings
# that open the folders LEFT and RIGHT side by side (plus the SETTINGS lines,
# e.g. "theme\tdark\n"), a private X server (one per test, kept for a second
# start) and the program. Returns once the window shows LEFT in its title and
# has the focus; sets WID and APP (the program's pid). The program gets the
# variables of the array APP_ENV (e.g. APP_ENV=(LANG=C LC_ALL=C)) on top.
start_two_pane_window() {
    local bin=$1 left=$2 right=$3 extra=${4:-}
    mkdir -p "$WORK/home" "$WORK/run" "$WORK/config/Varnwick" "$WORK/cache" "$WORK/data"
    chmod 700 "$WORK/run"
    export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
    export XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data"
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    unset WAYLAND_DISPLAY
    # The program offers its tray icon on the session bus: never the user's own.
    unset DBUS_SESSION_BUS_ADDRESS
    printf "dual\t1\n${extra}restore_session\t1\nsession_active\t0\nsession_tab_left\t%s\nsession_cur_left\t0\nsession_tab_right\t%s\nsession_cur_right\t0\n" \
        "$left" "$right" >"$WORK/config/Varnwick/settings.txt"

    [ -e "$WORK/displayfd" ] || start_private_xvfb "$WORK"
    env ${APP_ENV[@]+"${APP_ENV[@]}"} "$bin" >"$WORK/app.log" 2>&1 &
    APP=$!
    PIDS+=($APP)
    WID=""
    # Waits end on what they wait for; the bounds only stop a hung start.
    # They are wide because CI starts many tests at once on two cores.
    local until=$((SECONDS + 90))
    while [ $SECONDS -lt $until ]; do
        WID=$(varnwick_window)
        [ -n "$WID" ] && break
        sleep 0.1
    done
    if [ -z "$WID" ]; then
        # Say whether the program ended or hangs, and what it wrote.
        if kill -0 "$APP" 2>/dev/null; then
            echo "the program still runs (pid $APP) without a window; its threads (name, state, wait channel, system call):"
            local t
            for t in /proc/"$APP"/task/*; do
                echo "  $(cat "$t/comm" 2>/dev/null) $(awk '{ print $3 }' "$t/stat" 2>/dev/null)" \
                    "$(cat "$t/wchan" 2>/dev/null) $(cut -d' ' -f1 "$t/syscall" 2>/dev/null)"
            done
            echo "load: $(cat /proc/loadavg)"
        else
            wait "$APP"
            echo "the program ended with status $?"
        fi
        tail -n 40 "$WORK/app.log"
        fail "no window"
    fi
    # Ready once the restored session shows its folder in the title.
    until=$((SECONDS + 90))
    while [ $SECONDS -lt $until ]; do
        [ "$(window_name "$WID")" = "Varnwick — $left" ] && break
        sleep 0.1
    done
    xdotool windowfocus --sync "$WID"
    xdotool mousemove --window "$WID" 600 500
    sleep 1
}

# keys KEY...: presses the keys and gives the window time to act. Keys that
# open a dialog and the keys meant for that dialog go in separate calls: a slow
# frame would otherwise take them in one batch, where the later keys still
# count as the panes' shortcuts.
keys() { xdotool key --delay 80 "$@"; sleep 0.6; }
# until_true COMMAND...: waits up to 60 s for the command to succeed (the
# queue runs its jobs in the background). The bound is in seconds: a slow
# command must not stretch it. Its words are expanded once, by the caller;
# a check whose words must be computed again each time goes to until_eval.
until_true() {
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    "$@" >/dev/null 2>&1
}
# until_eval 'SHELL TEXT': as until_true, with the text evaluated afresh on
# every try (e.g. '[ "$(ls "$DIR" | wc -l)" = 50 ]').
until_eval() {
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
    eval "$1" >/dev/null 2>&1
}
