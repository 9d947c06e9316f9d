#!/usr/bin/env bash
# Usage: shell_smoke.sh <varnwick binary>
set -u
BIN="$1"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace smoke

mkdir -p "$WORK/home" "$WORK/run" "$WORK/config" "$WORK/start" "$WORK/handed"
chmod 700 "$WORK/run"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
# Every window of the test writes its frames there (window_test_lib.sh).
export VARNWICK_FRAME_TRACE="$WORK/frames.trace"

# A private X server on a free display number.
start_private_xvfb "$WORK"

window_title() {
    local w
    w=$(varnwick_window)
    [ -n "$w" ] && window_name "$w"
}
# Each step says when it starts, so a run cut by the harness shows where it stood.
step() { echo "[${SECONDS}s] $*"; }
wait_title() {
    # Generous: a loaded machine renders with a software GL driver. The bound
    # is in seconds, not in tries: each try starts two X clients.
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do
        [ "$(window_title)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "expected title '$1', saw '$(window_title)'"
}
# The keyboard to window W, once the program has drawn what that brings.
focus_window() {
    local since
    since=$(now_us)
    xdotool windowfocus --sync "$1" 2>/dev/null
    drawn_since "$since" 0
}
# Ends a program we started within 10 s; a hung one is killed and named.
wait_ended() {
    local pid=$1 what=$2
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
        fail "$what did not end"
    fi
    wait "$pid"
}

# The firewall modes need nothing on this system: a line and a hint, exit 0,
# no window, no settings written; a malformed apply line ends with 2, silent.
for mode in --configure-firewall "--apply-live-firewall 192.168.1.64 7 Private"; do
    step "$mode"
    out=$(timeout -k 5 10 "$BIN" $mode) || fail "$mode did not exit with 0"
    [ -n "$out" ] || fail "$mode printed nothing"
done
rc=0
out=$(timeout -k 5 10 "$BIN" --apply-live-firewall 192.168.1.64 7x Private) || rc=$?
[ "$rc" = 2 ] && [ -z "$out" ] || fail "a malformed apply line gave $rc and '$out'"
[ -e "$WORK/config/Varnwick" ] && fail "a firewall mode wrote settings"

step "first start"
"$BIN" "$WORK/start" >"$WORK/first.log" 2>&1 &
FIRST=$!
APP=$FIRST
PIDS+=($FIRST)
wait_title "Varnwick — $WORK/start"

# An idle window draws no frames: once it has settled, five seconds may cost
# at most 10 clock ticks of processor time.
cpu_ticks() {
    # The fields after the command name, whose parentheses may hold spaces;
    # utime and stime are the 12th and 13th of them.
    local rest
    rest=$(sed 's/^.*) //' "/proc/$1/stat") || fail "no process $1"
    echo "$rest" | awk '{ print $12 + $13 }'
}
step "idle cost"
window_quiet
before=$(cpu_ticks $FIRST)
sleep 5
after=$(cpu_ticks $FIRST)
[ $((after - before)) -le 10 ] || fail "idle window used $((after - before)) clock ticks in 5 s"

# A second start hands its folder over and exits at once with code 0.
step "second start"
timeout -k 5 10 "$BIN" "$WORK/handed" >"$WORK/second.log" 2>&1
[ $? -eq 0 ] || fail "second start did not exit with 0"
wait_title "Varnwick — $WORK/handed"
kill -0 $FIRST || fail "first instance ended"

# --help and --version print and exit with 0; neither is a folder to hand over.
step "--help and --version"
help=$(timeout -k 5 10 "$BIN" --help) || fail "--help did not exit with 0"
grep -q '^Usage: varnwick \[FOLDER\]$' <<<"$help" || fail "--help printed: $help"
version=$(timeout -k 5 10 "$BIN" --version) || fail "--version did not exit with 0"
grep -q '^Varnwick [0-9]' <<<"$version" || fail "--version printed: $version"
[ "$(window_title)" = "Varnwick — $WORK/handed" ] || fail "--help reached the running window"

# Keys reach the shortcut table: Backspace goes up a folder.
step "Backspace"
WIN=$(varnwick_window)
focus_window "$WIN"
xdotool key BackSpace
wait_title "Varnwick — $WORK"

# A fatal signal appends one block to the crash log.
step "fatal signal"
kill -SEGV $FIRST
wait_ended $FIRST "the instance sent SIGSEGV" 2>/dev/null
LOG="$WORK/config/Varnwick/crash.log"
[ -f "$LOG" ] || fail "no crash log"
grep -Eq '^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] fatal signal 11 \(SIGSEGV\)$' "$LOG" \
    || fail "crash block missing: $(head -n3 "$LOG")"
[ "$(tail -c2 "$LOG" | od -An -c | tr -d ' ')" = '\n\n' ] || fail "crash block does not end with an empty line"

# With the first instance gone (its socket stale), a new start opens its own window.
step "third start"
"$BIN" "$WORK/handed" >"$WORK/third.log" 2>&1 &
THIRD=$!
APP=$THIRD
PIDS+=($THIRD)
wait_title "Varnwick — $WORK/handed"

# F10 quits when no operation runs; the session is saved on the way out.
WIN=$(varnwick_window)
focus_window "$WIN"
step "F10"
xdotool key F10
wait_ended $THIRD "the window after F10"
[ $? -eq 0 ] || fail "exit code after F10: $(tail -n5 "$WORK/third.log")"
grep -q "session_tab_left	$WORK/handed" "$WORK/config/Varnwick/settings.txt" || fail "session not saved"
echo "shell smoke: ok"
