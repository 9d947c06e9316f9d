#!/usr/bin/env bash
# Usage: ultimate_late_device_window.sh <varnwick binary>
#
# The real window on a private X server with a simulated C64 Ultimate that
# holds every reply for 3 s: the pane opens the device's folder (connected
# before the replies turned slow), then the C64 Ultimate dialog opens from the
# Tools menu and reads the device (four requests, 12 s), the pane's "C64"
# menu resets the C64 after its question, and the file menu runs a cartridge;
# then the live view, with a C64 key held down in it, shows the Information
# view, asks about a reset and closes, and at last the window is closed while
# the device holds a reply, all while the pointer keeps moving over the
# window. The window logs every frame (VARNWICK_FRAME_TRACE); no frame may
# take longer than 50 ms, and the program ends within a short bound. Each
# path gets its verdict against 50 ms; VARNWICK_KEEP_FRAME_TRACE names a file
# to keep the whole frame trace in for a closer look.
# A performance check, not a test: run it by hand on a quiet machine.
set -u
BIN=$(realpath "$1")
. "$(dirname "$0")/../tests/app/extra/window_test_lib.sh"
window_test_workspace ultimate-late

STORAGE="$WORK/storage"
mkdir -p "$STORAGE"
printf 'C64 CARTRIDGE   \000\000\000\100\001\000\000\000\001\000' >"$STORAGE/game.crt"
start_ultimate_device "$STORAGE"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
L="$WORK/left"
mkdir -p "$L"
APP_ENV=(SDL_AUDIODRIVER=dummy)
start_two_pane_window "$BIN" "$L" "$L" \
    "connection\tDesk C64\tftp://anonymous@127.0.0.1:$FTP_PORT\t\t0\t$HTTP_PORT\n"
# The frames the starter has the window write.
FRAMES="$VARNWICK_FRAME_TRACE"

# The saved profile's connect arrow in the connect dialog.
keys ctrl+k
click_at 499 315
on_device() { [ "$(window_name "$WID")" = "Varnwick — ftp://anonymous@127.0.0.1:$FTP_PORT$STORAGE" ]; }
until_true on_device || fail "the pane did not open the device: $(window_name "$WID")"
sleep 6

now_us() { date +%s%6N; }
# The pointer wanders over the right pane for S seconds, so that the window
# draws frames all along.
wander() {
    local until=$((SECONDS + $1)) x=760
    while [ $SECONDS -lt $until ]; do
        x=$((x == 760 ? 1300 : 760))
        xdotool mousemove --window "$WID" "$x" 400
        sleep 0.05
    done
}
# Over the frames that began within [from, to] (microseconds): how many, the
# median frame, the longest whole frame, the program's own work and the
# drawing in that frame, and the longest own work in any frame, all in ms.
frames_in() {
    local median
    median=$(awk -v a="$1" -v b="$2" 'NF == 3 && $1 >= a && $1 <= b { print $3 - $1 }' "$FRAMES" | sort -n |
        awk '{ f[NR] = $1 } END { print NR ? f[int((NR + 1) / 2)] : 0 }')
    awk -v a="$1" -v b="$2" -v med="$median" 'NF == 3 && $1 >= a && $1 <= b {
            f = $3 - $1; w = $2 - $1; n++
            if (f > mf) { mf = f; fw = w; fd = $3 - $2 }
            if (w > mw) mw = w
        }
        END { printf "%d %.1f %.1f %.1f %.1f %.1f\n", n, med / 1000, mf / 1000, fw / 1000, fd / 1000, mw / 1000 }' "$FRAMES"
}
FAILED=0
OVER=()
# report NAME FROM TO: the path's frames, and whether its longest frame kept
# within 50 ms.
report() {
    local n median frame work draw most
    read -r n median frame work draw most < <(frames_in "$2" "$3")
    printf '%-42s %4d frames, median %5.1f ms, longest %5.1f ms (own work %.1f + drawing %.1f); most own work in a frame %.1f ms: ' \
        "$1:" "$n" "$median" "$frame" "$work" "$draw" "$most"
    if awk -v f="$frame" 'BEGIN { exit !(f <= 50) }'; then
        echo "within 50 ms"
    else
        echo "OVER 50 ms"
        OVER+=("$1")
    fi
}

sim POST /sim/fault '{"path": "/v1/", "kind": "delay_head", "seconds": 3, "times": 1000}' >/dev/null

# The dialog from the Tools menu (Alt, Right four times, its third row).
T0=$(now_us)
keys alt
keys Right Right Right Right
keys Down Down
keys Return
wander 14
report "dialog reading the device" "$T0" "$(now_us)"
sim_sent GET /v1/version || { echo "  the dialog did not read the device"; FAILED=1; }
keys Escape
sleep 1

# "Reset C64" from the pane's "C64" menu, confirmed with Enter.
T0=$(now_us)
click_at 690 91
sleep 0.5
click_at 723 236
sleep 1
keys Return
# The reset, then the status read again: 5 × 3 s.
wander 16
report "reset" "$T0" "$(now_us)"
sim_sent PUT /v1/machine:reset || { echo "  the reset was not sent"; FAILED=1; }

# "Run Cart" from the cartridge's file menu.
T0=$(now_us)
click_at 128 194 3
sleep 0.5
keys Down
keys Return
wander 4
report "run cartridge" "$T0" "$(now_us)"
sim_sent PUT /v1/runners:run_crt || { echo "  the cartridge was not run"; FAILED=1; }

# The run's progress window stays until the device answered (five replies).
sleep 14
# The live view from the pane's "C64" menu; its picture comes once the
# device answered the stream requests.
click_at 690 91
sleep 0.5
click_at 723 124
until_true sim_sent PUT /v1/streams/audio:start || { echo "  the live view asked for no stream"; FAILED=1; }
sleep 2
# hold_key: the view takes the keyboard (a click on its status line) and A
# is held down; the device has it after its 3 s.
hold_key() {
    xdotool keyup a
    click_at 500 718
    sleep 0.5
    xdotool keydown a
    sleep 4
}
# Information, then Reset from the view's own "C64" menu: each gives the
# keyboard up, so the held key is let go.
hold_key
T0=$(now_us)
click_at 321 103
sleep 0.5
click_at 379 562
wander 6
report "live view: Information with a key held" "$T0" "$(now_us)"
keys Escape
hold_key
T0=$(now_us)
click_at 321 103
sleep 0.5
click_at 375 268
wander 6
report "live view: Reset asked with a key held" "$T0" "$(now_us)"
keys Escape
# Closing the view with a key held: the streams stop, the key is let go.
hold_key
T0=$(now_us)
click_at 836 74
wander 10
report "live view: closing with a key held" "$T0" "$(now_us)"
xdotool keyup a

kill -0 "$APP" 2>/dev/null || fail "the program ended: $(tail -n3 "$WORK/app.log")"
# Quitting while the device reads its status for the Information dialog of
# the pane's "C64" menu: the window's close (as a window manager sends it).
click_at 690 91
sleep 0.5
click_at 723 470
sleep 1
T0=$(now_us)
"$WINDOW_PROBE" close "$WID"
QUIT_AT=$SECONDS
while kill -0 "$APP" 2>/dev/null && [ $((SECONDS - QUIT_AT)) -lt 30 ]; do
    xdotool mousemove --window "$WID" 1000 400 2>/dev/null
    sleep 0.05
done
report "quitting" "$T0" "$(now_us)"
if kill -0 "$APP" 2>/dev/null; then
    echo "  the program did not end within 30 s of the close"
    FAILED=1
else
    echo "  the program ended $(( ($(now_us) - T0) / 1000 )) ms after the close"
fi
[ -n "${VARNWICK_KEEP_FRAME_TRACE:-}" ] && cp "$FRAMES" "$VARNWICK_KEEP_FRAME_TRACE"
if [ ${#OVER[@]} -eq 0 ]; then
    echo "verdict: every path kept its frames within 50 ms"
else
    echo "verdict: over 50 ms in: $(IFS=,; echo "${OVER[*]}")"
    FAILED=1
fi
[ $FAILED -eq 0 ] && echo "ultimate late device window: ok" || exit 1
