# Sourced by the window tests.
. "$(dirname "${BASH_SOURCE[0]}")/../../support/scratch.sh"

# probe COMMAND ARGS...: tests/support/window_probe, which finds the window,
# reads its title, takes and compares screenshots in one short process each
# (see its usage). ctest names it in VARNWICK_WINDOW_PROBE; a script run by
# hand finds it in the build folder beside the program ($1).
WINDOW_PROBE=${VARNWICK_WINDOW_PROBE:-$(dirname "${1:-.}")/../tests/window_probe}
probe() { "$WINDOW_PROBE" "$@"; }

# Mesa's software renderer splits each frame among a thread per processor.
# For one window under Xvfb the hand-offs cost more than they save (in runs
# side by side the program's processor time over a whole test fell by 6 to
# 18 % with none), and CI runs more window tests than it has cores anyway.
# A caller may set it.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

# window_test_workspace NAME: makes WORK (a temporary folder), PIDS (processes
# to end), fail(), and traps that end every process in PIDS and remove WORK.
# What an earlier run kept of its failure (VARNWICK_FAILURE_DIR) goes.
window_test_workspace() {
    scratch_workspace "$1"
    [ -n "${VARNWICK_FAILURE_DIR:-}" ] && rm -rf "$VARNWICK_FAILURE_DIR"
    return 0
}

# fail TEXT: prints "FAIL: TEXT" and what the program last drew and logged,
# then exits 1: the last screenshot the test took, a shot of the window now,
# the end of the program's log and its last frames (and the X server's log
# when it no longer answers). ctest names in
# VARNWICK_FAILURE_DIR a folder beside its own log (build/Testing/Temporary)
# where the test's shots, the log and the frame trace are kept; without it
# they go with WORK.
fail() {
    echo "FAIL: $*"
    failure_report
    exit 1
}
failure_report() {
    [ -n "${WORK:-}" ] && [ -d "$WORK" ] || return 0
    local keep=${VARNWICK_FAILURE_DIR:-} last now_shot log trace=${VARNWICK_FRAME_TRACE:-}
    last=$(ls -t "$WORK"/*.png 2>/dev/null | grep -v '/at-failure\.png$' | head -n1)
    log=$(ls -t "$WORK"/app*.log 2>/dev/null | head -n1)
    [ -n "$log" ] || log=$(ls -t "$WORK"/*.log 2>/dev/null | head -n1)
    # The window as it is now, in one look (a hung program does not settle).
    if [ -n "${WID:-}" ] && [ -n "${DISPLAY:-}" ] && [ -x "${WINDOW_PROBE:-}" ] &&
        env -u VARNWICK_FRAME_TRACE "$WINDOW_PROBE" shot "$WID" "$WORK/at-failure.png" 0 >/dev/null 2>&1; then
        now_shot="$WORK/at-failure.png"
    fi
    if [ -n "$keep" ] && mkdir -p "$keep" 2>/dev/null; then
        cp "$WORK"/*.png "$keep/" 2>/dev/null
        [ -n "$last" ] && last="$keep/${last##*/}"
        [ -n "${now_shot:-}" ] && now_shot="$keep/at-failure.png"
        [ -n "$log" ] && cp "$log" "$keep/"
        [ -n "$trace" ] && [ -e "$trace" ] && cp "$trace" "$keep/"
        echo "  kept in $keep"
    fi
    echo "  the last screenshot taken: ${last:-none}"
    echo "  the window at the failure: ${now_shot:-none}"
    [ -n "${APP:-}" ] && ! kill -0 "$APP" 2>/dev/null && echo "  the program (pid $APP) has ended"
    if [ -n "${DISPLAY:-}" ] && ! command xdotool getdisplaygeometry >/dev/null 2>&1; then
        echo "  the X server ($DISPLAY) does not answer; the end of its log:"
        tail -n 10 "$WORK/xvfb.log" 2>/dev/null | sed 's/^/    /'
    fi
    if [ -n "$log" ]; then
        echo "  the end of the program's log ($log):"
        tail -n 20 "$log" | sed 's/^/    /'
    fi
    if [ -n "$trace" ] && [ -s "$trace" ]; then
        echo "  its last frames (of $(wc -l <"$trace")) and the test's last inputs, s before the failure:"
        {
            tail -n 12 "$trace" | awk '
                NF == 3 { printf "%s frame of %.1f ms (own work %.1f ms)\n", $1, ($3 - $1) / 1e3, ($2 - $1) / 1e3 }
                NF == 1 { printf "%s frame in progress\n", $1 }'
            tail -n 12 "$WORK/inputs.log" 2>/dev/null
        } | sort -n | tail -n 16 | awk -v now="$(now_us)" '{ t = $1; $1 = ""; printf "    %8.3f %s\n", (now - t) / 1e6, $0 }'
        [ -n "$keep" ] && cp "$WORK/inputs.log" "$keep/" 2>/dev/null
    fi
    return 0
}
# xdotool ARGS...: xdotool, its start time and arguments logged to
# WORK/inputs.log for the failure report.
xdotool() {
    local t=$EPOCHREALTIME
    [ -n "${WORK:-}" ] && [ -d "$WORK" ] && printf '%s xdotool %s\n' "${t//[!0-9]/}" "$*" >>"$WORK/inputs.log"
    command xdotool "$@"
}

# start_private_xvfb WORK_DIR: starts a private X server on a free display
# number, exports DISPLAY and appends the server's pid to PIDS. A loaded machine can take seconds to start the server
# (it compiles its keymap first), so wait for the whole display line.
# Without auto-repeat: on a loaded machine the server may take a key's
# release more than its repeat delay after the press, and a tapped Down
# became several.
start_private_xvfb() {
    local work=$1
    exec 3<> "$work/displayfd"
    start_daemon "$work/xvfb.log" Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -r
    for _ in $(seq 300); do
        grep -q '^[0-9][0-9]*$' "$work/displayfd" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '^[0-9][0-9]*$' "$work/displayfd" || fail "Xvfb did not start: $(tail -n3 "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/displayfd")"
}

# The program's main window, and its title as the program set it (UTF-8,
# from _NET_WM_NAME: WM_NAME is not UTF-8).
varnwick_window() { probe find varnwick 2>/dev/null; }
window_name() { probe title "$1" 2>/dev/null; }

# Frames. The program writes one line per frame to the file named by
# VARNWICK_FRAME_TRACE (when it began, when the program's own work was done,
# when it was on screen; µs of the wall clock; a line without its end is a
# frame in progress); the starters below name one in WORK, and a program
# started again writes on in it. The tests wait on those frames, not on the
# clock: after an input until the program has drawn the frames for it and
# gone quiet (the probe's "idle": no frame in progress and none begun for its
# recent longest frame, at least 0.15 s), and the probe's shots and watches
# look when a frame has ended. Wall-clock bounds only stop a program that
# hangs.
now_us() { local t=$EPOCHREALTIME; echo "${t//[!0-9]/}"; }
frames_drawn() {
    if [ -n "${VARNWICK_FRAME_TRACE:-}" ] && [ -e "$VARNWICK_FRAME_TRACE" ]; then
        wc -l <"$VARNWICK_FRAME_TRACE"
    else
        echo 0
    fi
}
# drawn_since TIME [MIN_FRAMES]: waits until the program has drawn at least
# MIN_FRAMES (default 1) frames that began after TIME (now_us, taken before
# the input was sent) and then went quiet; a program that keeps drawing (a
# moving picture, a spinner) is done 8 frames later. An input that reached
# nothing (no frame within 2 s) and a program that ended end the wait too.
# Bounded by 60 s.
drawn_since() {
    if [ -z "${VARNWICK_FRAME_TRACE:-}" ]; then
        sleep 0.6
        return 0
    fi
    probe idle "$VARNWICK_FRAME_TRACE" "$1" "${2:-1}" 8 60 "${APP:-0}"
    case $? in
        0 | 3 | 4) return 0 ;;
        *) echo "(the program did not go quiet within 60 s of an input)" >&2; return 1 ;;
    esac
}
# window_quiet [SECONDS]: waits until the program draws nothing for a while
# (a spinner has stopped, answers are shown), at most SECONDS (default 20).
window_quiet() {
    [ -n "${VARNWICK_FRAME_TRACE:-}" ] || { sleep 1; return 0; }
    probe idle "$VARNWICK_FRAME_TRACE" "$(now_us)" 0 0 "${1:-20}" "${APP:-0}"
}

# start_two_pane_window BIN LEFT RIGHT [SETTINGS]: a private home, settings
# that open the folders LEFT and RIGHT side by side (plus the SETTINGS lines,
# e.g. "theme\tdark\n"), a private X server (one per test, kept for a second
# start) and the program, which writes its frames to WORK/frames.trace.
# Returns once the window shows LEFT in its title, has drawn its first frames
# and has the focus; sets WID and APP (the program's pid). The program gets
# the variables of the array APP_ENV (e.g. APP_ENV=(LANG=C LC_ALL=C)) on top.
# describe_windowless PID LOG: whether the program that showed no window
# ended or hangs (its threads: name, state, wait channel, system call), and
# what it wrote.
describe_windowless() {
    local app=$1 log=$2 t
    if kill -0 "$app" 2>/dev/null; then
        echo "the program still runs (pid $app) without a window; its threads (name, state, wait channel, system call):"
        for t in /proc/"$app"/task/*; do
            echo "  $(cat "$t/comm" 2>/dev/null) $(awk '{ print $3 }' "$t/stat" 2>/dev/null)" \
                "$(cat "$t/wchan" 2>/dev/null) $(cut -d' ' -f1 "$t/syscall" 2>/dev/null)"
        done
        echo "load: $(cat /proc/loadavg)"
    else
        wait "$app"
        echo "the program ended with status $?"
    fi
    tail -n 40 "$log"
}

# window_after_restart LOG: the window of the program started again (APP,
# writing to LOG), with the same bound as the first start; sets WID.
window_after_restart() {
    local since
    since=$(now_us)
    WID=$(probe find varnwick 90)
    if [ -n "$WID" ]; then
        first_frames "$since"
        return 0
    fi
    describe_windowless "$APP" "$1"
    fail "no window after the restart"
}
# first_frames TIME: waits until the program started at TIME has drawn its
# first frames (the window is black before) and what its start brings.
first_frames() {
    [ -n "${VARNWICK_FRAME_TRACE:-}" ] || { sleep 1; return 0; }
    probe idle "$VARNWICK_FRAME_TRACE" "$1" 1 20 90 "$APP"
}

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
    [ -x "$WINDOW_PROBE" ] || fail "no window probe at $WINDOW_PROBE (set VARNWICK_WINDOW_PROBE)"
    export VARNWICK_FRAME_TRACE="$WORK/frames.trace"
    local since
    since=$(now_us)
    env ${APP_ENV[@]+"${APP_ENV[@]}"} "$bin" >"$WORK/app.log" 2>&1 &
    APP=$!
    PIDS+=($APP)
    # Waits end on what they wait for; the bounds only stop a hung start.
    # They are wide because CI starts many tests at once on two cores.
    WID=$(probe find varnwick 90)
    if [ -z "$WID" ]; then
        describe_windowless "$APP" "$WORK/app.log"
        fail "no window"
    fi
    # Ready once the restored session shows its folder in the title and the
    # window has drawn its first frames: until then it is black, and a shot
    # taken as the picture before an action would compare with nothing.
    probe wait-title "$WID" "Varnwick — $left" 90
    first_frames "$since"
    since=$(now_us)
    xdotool windowfocus --sync "$WID"
    xdotool mousemove --window "$WID" 600 500
    drawn_since "$since" 0
}

# keys KEY...: presses the keys and waits until the window has drawn the
# frames for them. Keys that open a dialog and the keys meant for that dialog
# go in separate calls, as a hand types them.
keys() {
    local since
    since=$(now_us)
    xdotool key --delay 80 "$@"
    drawn_since "$since"
}
# typed TEXT...: xdotool type's arguments, then the same wait.
typed() {
    local since
    since=$(now_us)
    xdotool type "$@"
    drawn_since "$since"
}
# press KEY...: the keys without that pause, for a key whose effect the next
# line waits for (changed, settled, until_true) and that no other key follows.
press() { xdotool key --delay 80 "$@"; }
# alt_opens_menu NAME: a tap of Alt opens the File menu; returns once its
# title in the menu bar lights up (shot NAME). A key meant for the menu that
# went before it opened would reach the panes. The title, not the area the
# menu covers: a pane that redraws meanwhile (a folder just removed) changes
# that area too.
alt_opens_menu() {
    shot "$1-before"
    press alt
    changed "$1-before" "$1" 40x20+6+6 200 || fail "Alt did not open the File menu"
}
# until_true COMMAND...: waits for the command to succeed (the queue runs its
# jobs in the background) for 60 s and, while the program keeps drawing, 600
# of its frames (a loaded machine draws slowly and gets more time), at most
# 180 s. A slow command does not stretch the bound. Its words are expanded
# once, by the caller; a check whose words must be computed again each time
# goes to until_eval.
until_true() {
    local start=$SECONDS frames
    frames=$(frames_drawn)
    until bound_over "$start" "$frames" 60; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    "$@" >/dev/null 2>&1
}
# until_eval 'SHELL TEXT': as until_true, with the text evaluated afresh on
# every try (e.g. '[ "$(ls "$DIR" | wc -l)" = 50 ]').
until_eval() {
    local start=$SECONDS frames
    frames=$(frames_drawn)
    until bound_over "$start" "$frames" 60; do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
    eval "$1" >/dev/null 2>&1
}
# bound_over START FRAMES SECONDS: whether a wait that began at START (of
# SECONDS) when the trace held FRAMES frames is over: SECONDS have passed
# and the program has drawn 10 frames a second of them since or drew nothing
# in the last second; in any case after three times SECONDS.
bound_over() {
    local start=$1 frames=$2 seconds=$3 trace=${VARNWICK_FRAME_TRACE:-} last
    [ $((SECONDS - start)) -ge "$seconds" ] || return 1
    [ $((SECONDS - start)) -lt $((3 * seconds)) ] || return 0
    [ -n "$trace" ] && [ -s "$trace" ] || return 0
    [ "$(frames_drawn)" -lt $((frames + 10 * seconds)) ] || return 0
    # A frame in progress: the line has no end yet.
    [ -z "$(tail -c1 "$trace")" ] || return 1
    last=$(tail -n1 "$trace" | cut -d' ' -f3)
    [ $(($(now_us) - ${last:-0})) -ge 1000000 ]
}

# Screenshots and their comparison, for tests that look at the window.
# shot NAME [WINDOW]: the window (WID, or WINDOW, e.g. root) into
# $WORK/NAME.png once the program has drawn its frames and gone quiet (8
# frames at most of a picture that keeps moving; taken again, at most
# SHOT_LOOKS times, while a frame ends as it is read); kept_shot copies it
# to SHOTS/ with SHOT_PREFIX before its name when SHOTS is set.
shot() {
    probe shot "${2:-$WID}" "$WORK/$1.png" "${SHOT_LOOKS:-10}"
    kept_shot "$1"
}
kept_shot() {
    [ -n "${SHOTS:-}" ] && [ -e "$WORK/$1.png" ] && cp "$WORK/$1.png" "$SHOTS/${SHOT_PREFIX:-}$1.png"
    return 0
}
# differ A B WxH+X+Y: how many pixels of two screenshots differ in the
# rectangle (as `compare -metric AE` counts them).
differ() { probe differ "$1" "$2" "$3"; }
# like FILE COLOUR FUZZ [WxH+X+Y]: how many pixels of a screenshot (in the
# rectangle) are within FUZZ percent of COLOUR (#RRGGBB), as ImageMagick's
# `-fuzz FUZZ% -opaque COLOUR` finds them.
like() { probe like "$@"; }
# A loaded machine draws slowly: these take shot NAME, whenever a frame has
# ended, until it differs from shot BASE inside REGION by more than (changed)
# or less than (settled) LIMIT pixels and the program has gone quiet; they
# fail when it never does within 18 s and, while the program keeps drawing,
# 60 of its frames (at most 54 s).
changed() { watch_shots changed "$@"; }
settled() { watch_shots settled "$@"; }
watch_shots() {
    local how=$1 base=$2 name=$3 region=$4 limit=$5 status
    probe "$how" "$WID" "$WORK/$base.png" "$WORK/$name.png" "$region" "$limit"
    status=$?
    kept_shot "$name"
    return $status
}
# point_at X Y: the pointer to X,Y (window points), once the window has drawn
# what it shows under it.
point_at() {
    local since
    since=$(now_us)
    xdotool mousemove --window "$WID" "$1" "$2"
    drawn_since "$since" 0
}
# click_at X Y [BUTTON]: the pointer arrives at X,Y and clicks there, then
# the frames that answer it. The window takes the pointer's arrival, the
# press and the release in frames of their own, however slow its frames.
click_at() {
    local since
    since=$(now_us)
    xdotool mousemove --window "$WID" "$1" "$2" click "${3:-1}"
    drawn_since "$since"
}
# double_click_at X Y: as click_at, two clicks 80 ms apart.
double_click_at() {
    local since
    since=$(now_us)
    xdotool mousemove --window "$WID" "$1" "$2" click --repeat 2 --delay 80 1
    drawn_since "$since"
}
# wheel BUTTON STEPS: wheel steps (button 4 up, 5 down) where the pointer is.
wheel() {
    local since
    since=$(now_us)
    xdotool click --repeat "$2" --delay 60 "$1"
    drawn_since "$since"
}
# button_down / button_up [BUTTON]: a press or a release where the pointer
# is (for a drag: point_at in between), and the frames that answer it.
button_down() {
    local since
    since=$(now_us)
    xdotool mousedown "${1:-1}"
    drawn_since "$since"
}
button_up() {
    local since
    since=$(now_us)
    xdotool mouseup "${1:-1}"
    drawn_since "$since"
}

# offer_text TEXT: TEXT on the clipboard, offered by an xclip of ours (ended
# with the test), once another program can paste it.
offer_text() {
    printf '%s' "$1" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    PIDS+=($!)
    until_true clipboard_is "$1" || fail "xclip did not take the clipboard"
}
clipboard_is() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_ultimate_device STORAGE: a simulated C64 Ultimate whose files are the
# folder STORAGE: a private vsftpd serves it to anonymous users (without a
# jail, so FTP paths are the disk's own paths) and the simulator answers the
# device's HTTP requests with the same paths. Sets FTP_PORT and HTTP_PORT.
start_ultimate_device() {
    local storage=$1
    # vsftpd starts in the real folder it serves and looks at it from above.
    chmod 755 "$WORK"
    FTP_PORT=$(free_port)
    cat >"$WORK/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$FTP_PORT
run_as_launching_user=YES
background=NO
seccomp_sandbox=NO
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
anon_root=$storage
pasv_enable=YES
log_ftp_protocol=YES
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file=$WORK/vsftpd.log
CONF
    chmod 600 "$WORK/vsftpd.conf"
    start_daemon "$WORK/vsftpd.out" /usr/sbin/vsftpd "$WORK/vsftpd.conf"
    start_daemon "$WORK/simulator.out" python3 "$(dirname "${BASH_SOURCE[0]}")/../../support/ultimate_simulator.py" \
        --port 0 --storage /
    local _
    for _ in $(seq 300); do
        grep -q '^ready ' "$WORK/simulator.out" 2>/dev/null && break
        sleep 0.1
    done
    HTTP_PORT=$(sed -n 's/^ready //p' "$WORK/simulator.out")
    [ -n "$HTTP_PORT" ] || fail "the simulator did not start: $(tail -n3 "$WORK/simulator.out")"
}
# sim GET|POST PATH [JSON]: one of the simulator's own requests (/sim/...).
sim() {
    curl -s --noproxy '*' -X "$1" ${3:+--data-binary "$3"} "http://127.0.0.1:$HTTP_PORT$2"
}
# sim_sent METHOD PATH [FILE]: the device got such a request (PATH as
# "/v1/runners:run_prg"; FILE, when given, the file it named, decoded).
sim_sent() {
    sim GET /sim/log | python3 -c 'import json, sys
m, p, f = sys.argv[1], sys.argv[2], sys.argv[3:]
hit = lambda e: e["method"] == m and e["path"] == p and (not f or e["query"].get("file") == f[0])
sys.exit(0 if any(hit(e) for e in json.load(sys.stdin)) else 1)' "$@"
}

# ultimate_connection_line NAME: the settings line of a saved connection NAME
# to the device start_ultimate_device started (FTP and HTTP ports).
ultimate_connection_line() {
    printf 'connection\t%s\tftp://anonymous@127.0.0.1:%s\t\t0\t%s\n' "$1" "$FTP_PORT" "$HTTP_PORT"
}
# connect_saved_ultimate: the connect dialog (Ctrl+K), then the first saved
# profile's connect arrow (window points at 1400 x 860); returns once the
# pane shows the device's folder STORAGE in the title.
connect_saved_ultimate() {
    local storage=$1
    shot connect-base
    press ctrl+k
    connect_dialog_open connect-base connect
    click_at 499 315
    until_eval '[ "$(window_name "$WID")" = "Varnwick — ftp://anonymous@127.0.0.1:$FTP_PORT$storage" ]' ||
        fail "the pane did not open the device: '$(window_name "$WID")'; $(tail -n3 "$WORK/app.log")"
}
# connect_dialog_open BASE NAME: waits until the connect dialog (Ctrl+K)
# covers the middle of the window that shot BASE shows without it; a click
# meant for the dialog must not reach the panes.
connect_dialog_open() {
    changed "$1" "$2" 230x560+740+100 5000 || fail "Ctrl+K did not open the connect dialog"
}
# toast_gone BASE NAME: a card at the foot of the window (a connection shows
# one, an error for longer) has come and gone: the strip above the status
# lines looks as in shot BASE again. It is waited for first, briefly: a card
# already gone by then is not waited for twice.
TOAST_STRIP=1330x60+70+710
toast_gone() {
    probe changed "$WID" "$WORK/$1.png" "$WORK/$2.png" $TOAST_STRIP 500 10 >/dev/null 2>&1
    settled "$1" "$2" $TOAST_STRIP 100
}
# sim_typed: the C64 keys the device was sent, one line per event
# ("press: left_shift 2").
sim_typed() {
    sim GET /sim/log | python3 -c 'import json, sys
for e in json.load(sys.stdin):
    if e["path"] == "/v1/machine:input":
        for ev in e["json"]["events"]:
            print(ev["transition"] + ": " + " ".join(ev["input"]))'
}
