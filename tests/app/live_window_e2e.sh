#!/usr/bin/env bash
# Usage: live_window_e2e.sh <varnwick binary> [folder for screenshots]
# The live view of a C64 Ultimate in the real window on a private X server,
# with the simulated device streaming its picture to the program:
# - "Live screen" in the C64 Ultimate dialog (opened for a file of the
#   device) opens it: the dialog gives way, the device is asked for its
#   streams and the picture moves;
# - F11 fills the main window with it and F11 again brings the panes back;
# - each menu of its bar opens; a brighter picture in the Picture menu shows
#   brighter; a screen shot lands on the clipboard as a PNG and in the
#   capture folder; a recording started and stopped is an H.264 file;
# - typed into it, and clicked on its pictured keyboard, 10 PRINT"HI" and
#   Return reach the C64 as its own keys;
# - a dialog opened over it takes the typed keys: none reach the C64;
# - a key held down is let go on the C64 when another window takes the
#   focus, by Esc, and by closing the view, which also stops the streams.
# Each step says when it starts and has its own bound in seconds. Only the
# steps that look at a moving picture or record it get more than a picture
# a second: the software renderer draws every picture that arrives.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace live-window
for tool in import convert compare curl xclip ffprobe file; do
    command -v "$tool" >/dev/null || { echo "$tool is installed by scripts/setup.sh"; exit 77; }
done
[ -x /usr/sbin/vsftpd ] || { echo "vsftpd is installed by scripts/setup.sh"; exit 77; }
[ -n "$SHOTS" ] && mkdir -p "$SHOTS"

STEP_START=0 STEP_BOUND=0 STEP_FRAMES=0
# step SECONDS NAME: prints the step and bounds what follows until the next
# step; waits of the step end at its bound: SECONDS and, while the program
# keeps drawing, 10 frames a second of them (bound_over).
step_over() { bound_over "$STEP_START" "$STEP_FRAMES" "$STEP_BOUND"; }
step() {
    local bound=$1
    shift
    [ "$STEP_BOUND" -gt 0 ] && step_over && fail "the step before '$*' ran over its bound"
    echo "[${SECONDS}s] $*"
    STEP_START=$SECONDS STEP_BOUND=$bound STEP_FRAMES=$(frames_drawn)
}
# within 'SHELL TEXT': true once the text holds, evaluated afresh until the
# step's bound.
within() {
    until step_over; do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.2; done
    eval "$1" >/dev/null 2>&1
}

STORAGE="$WORK/storage"
CAPTURES="$WORK/captures"
mkdir -p "$STORAGE" "$CAPTURES"
printf 'C64 CARTRIDGE   \000\000\000\100\001\000\000\000\001\000' >"$STORAGE/game.crt"
# The C64's picture keeps moving: a shot does not wait for the window to
# look the same twice.
SHOT_LOOKS=0
step 30 "device"
start_ultimate_device "$STORAGE"
# No step checks the rate: a twentieth of it (2.5 pictures a second) moves
# the picture as well and spares the software renderer most of its work.
sim POST /sim/state '{"stream_knobs": {"speed": 0.05}}' >/dev/null
# Nothing may reach the user's keyring or sound card.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
APP_ENV=(SDL_AUDIODRIVER=dummy)

step 120 "window"
L="$WORK/left"
mkdir -p "$L"
start_two_pane_window "$BIN" "$L" "$L" \
    "language\ten\ntheme\tdark\nlive_capture\t1\t$CAPTURES\n$(ultimate_connection_line 'Desk C64')\n"
step 60 "connect"
connect_saved_ultimate "$STORAGE"
xdotool mousemove --window "$WID" 300 600
# The connection's card at the foot goes before the shot.
toast_gone connect-base connect-foot || fail "a card stayed at the foot of the window"
shot device
sim POST /sim/log/clear >/dev/null

# The C64 Ultimate dialog for the cartridge: its header and buttons, a strip
# of it right of where the view opens, and its "Live screen" entry (window
# points).
DIALOG_HEAD=400x80+440+150
DIALOG_EDGE=100x560+875+150
LIVE_SCREEN_ENTRY="486 284"
# The connect dialog's server field where the view's monitor stands still,
# and a part of the dialog over the panes.
CONNECT_FIELD=240x28+715+330
CONNECT_EDGE=250x400+880+250
# The live window opens at 800 x 680 from (60, 60): its menu bar and the
# C64's picture inside the monitor frame (window points).
MENU_Y=103
declare -A MENU_X=([Stream]=91 [Capture]=149 [Picture]=206 [Keyboard]=268 [C64]=321)
PICTURE=400x300+228+190
# The pictured keyboard under the monitor: its keys' middles, from the key
# table (units of 1/1105 of its width) at 0.397 points a unit from (240, 561).
declare -A KEY_AT
while read -r key left right top bottom; do
    KEY_AT[$key]="$(((240000 + 397 * (left + right) / 2) / 1000)) $(((561000 + 397 * (top + bottom) / 2) / 1000))"
done <<'KEYS'
1 105 157 21 74
2 157 210 21 74
0 573 626 21 74
p 598 649 75 126
r 284 336 75 126
i 492 545 75 126
t 336 388 75 126
h 400 453 127 180
return 764 873 127 180
left_shift 79 164 181 233
n 426 478 181 233
space 174 651 235 289
KEYS

step 60 "open the live view from the C64 Ultimate dialog"
# The cartridge's file menu (a right-click on its row), its "C64 Ultimate…"
# row: the dialog for the file, with the device's row of actions.
click_at 128 194 3
changed device file-menu 280x300+130+100 3000 || fail "no file menu on the cartridge"
click_at 207 146
xdotool mousemove --window "$WID" 1100 600
changed device dialog $DIALOG_HEAD 1000 || fail "the file menu did not open the C64 Ultimate dialog"
until_eval 'sim_sent GET /v1/version' || fail "the dialog did not read the device: $(sim GET /sim/log)"
# Its spinner turns until the device's answers are in: a click meant for
# the entry waits until the window is still.
window_quiet
shot dialog-read
click_at $LIVE_SCREEN_ENTRY
xdotool mousemove --window "$WID" 1100 600
until_eval 'sim_sent PUT /v1/streams/video:start' ||
    { shot live-not-asked; fail "the device was not asked for its picture: $(sim GET /sim/log); $(tail -n3 "$WORK/app.log")"; }
sim_sent PUT /v1/streams/audio:start || fail "the device was not asked for its sound"
changed device live-open $PICTURE 20000 || fail "no live view opened"
# The dialog gave way to the view: beside the view the panes show again.
within '[ "$(shot live-open; differ "$WORK/device.png" "$WORK/live-open.png" $DIALOG_EDGE)" -lt 200 ]' ||
    fail "the C64 Ultimate dialog stayed open over the view"

# frame_number NAME: the frame number the picture of shot NAME shows: its
# first lines are 16 bars, white for a set bit, blue for a clear one, across
# the picture's width (the row at window y 190).
frame_number() {
    convert "$WORK/$1.png" -crop 1000x1+0+190 +repage -depth 8 rgb:- | python3 -c 'import sys
d = sys.stdin.buffer.read()
px = [tuple(d[3 * x:3 * x + 3]) for x in range(len(d) // 3)]
white = lambda p: min(p) > 200
blue = lambda p: p[0] < 80 and p[1] < 80 and p[2] > 150
bar = [x for x, p in enumerate(px) if white(p) or blue(p)]
if len(bar) < 160:
    sys.exit(1)
left, width = bar[0], (bar[-1] + 1 - bar[0]) / 16
print(sum(white(px[int(left + width * (b + 0.5))]) << b for b in range(16)))'
}
# brightness NAME: the mean grey of the picture in shot NAME (0..1); every
# line holds each of the 16 colours once, so it does not change with the frame.
brightness() { convert "$WORK/$1.png" -crop $PICTURE +repage -colorspace gray -format '%[fx:mean]' info:; }
# open_menu MENU: a click on its title, then waits until it lights up (the
# menu is open); close_menu MENU: a click on the window's status line closes
# whatever menu is open, then waits until the title is dark again.
menu_title() { echo "100x22+$((${MENU_X[$1]} - 50))+92"; }
open_menu() {
    local menu=$1
    # A menu whose row was chosen may stay open: a click beside it first.
    click_at 500 718
    shot "closed-$menu"
    click_at "${MENU_X[$menu]}" $MENU_Y
    within '[ "$(shot "open-$menu"; differ "$WORK/closed-$menu.png" "$WORK/open-$menu.png" $(menu_title $menu))" -gt 300 ]' ||
        fail "the $menu menu did not open"
}
close_menu() {
    local menu=$1
    click_at 500 718
    within '[ "$(shot "shut-$menu"; differ "$WORK/closed-$menu.png" "$WORK/shut-$menu.png" $(menu_title $menu))" -lt 100 ]' ||
        fail "the $menu menu did not close"
}

step 30 "the picture moves"
shot moving-1
# Pictures arrive 2.5 a second, each drawn in a frame.
probe idle "$VARNWICK_FRAME_TRACE" "$(now_us)" 3 0 20 "$APP"
shot moving-2
first=$(frame_number moving-1) || fail "no frame number in the picture"
second=$(frame_number moving-2) || fail "no frame number in the second picture"
last=$(sim GET /sim/streams | python3 -c 'import json, sys; print(json.load(sys.stdin)["video"]["last"])')
echo "frames on screen $first, $second; sent $last"
[ "$second" -gt "$first" ] && [ "$second" -le "$last" ] || fail "the picture did not move: frames $first, $second of $last"

# From here on no step needs a moving picture: one a second spares the
# renderer (the recording asks for more while it runs).
sim POST /sim/state '{"stream_knobs": {"speed": 0.02}}' >/dev/null

step 30 "full screen and back"
PANES=400x300+950+300
shot windowed
press F11
within '[ "$(shot full; differ "$WORK/windowed.png" "$WORK/full.png" $PANES)" -gt 20000 ]' ||
    fail "F11 did not fill the main window"
press F11
within '[ "$(shot back; differ "$WORK/windowed.png" "$WORK/back.png" $PANES)" -lt 200 ]' ||
    fail "F11 again did not bring the panes back"
within '[ "$(shot back; differ "$WORK/windowed.png" "$WORK/back.png" 700x30+60+62)" -lt 200 ]' ||
    fail "the live window did not come back where it was"

step 60 "each menu opens"
for menu in Stream Capture Picture Keyboard C64; do
    open_menu "$menu"
    close_menu "$menu"
done

step 30 "brightness"
shot plain
dim=$(brightness plain)
open_menu Picture
# A quarter of the way right of the middle: +25 %.
click_at 404 397
close_menu Picture
brighter() { shot bright; python3 -c "import sys; sys.exit(0 if float(sys.argv[2]) > float(sys.argv[1]) + 0.1 else 1)" "$dim" "$(brightness bright)"; }
within brighter ||
    fail "a brighter picture did not show brighter: $dim, then $(brightness bright)"
grep -q "^live_picture	" "$WORK/config/Varnwick/settings.txt" || fail "the brightness was not kept"

step 30 "screen shot"
open_menu Capture
click_at 197 138
within 'xclip -selection clipboard -t image/png -o >"$WORK/clipboard.png" && [ "$(head -c 8 "$WORK/clipboard.png" | od -An -tx1 | tr -d " \n")" = 89504e470d0a1a0a ]' ||
    fail "no PNG on the clipboard"
file "$WORK/clipboard.png" | grep -q "PNG image data" || fail "the clipboard's PNG is not one: $(file "$WORK/clipboard.png")"
within 'ls "$CAPTURES"/*.png' || fail "the screen shot did not go to the capture folder"

step 60 "recording"
# At a tenth of the rate the encoder keeps up on a loaded machine too (a
# recording whose encoder falls behind ends itself).
sim POST /sim/state '{"stream_knobs": {"speed": 0.1}}' >/dev/null
open_menu Capture
click_at 200 172
within 'ls "$CAPTURES"/*.mp4' || fail "no recording started in the capture folder: $(ls "$CAPTURES")"
# Two seconds of pictures recorded.
sleep 2
open_menu Capture
shot recording-menu
click_at 200 172
within 'ls "$CAPTURES"/*.mp4' || fail "no recording in the capture folder: $(ls "$CAPTURES")"
sim POST /sim/state '{"stream_knobs": {"speed": 0.02}}' >/dev/null
video=$(ls "$CAPTURES"/*.mp4 | head -n1)
within '[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$video")" = h264 ]' ||
    fail "the recording is no H.264 video: $(ls -l "$CAPTURES"; ffprobe -v error -show_streams "$video" 2>&1 | head -n5; tail -n5 "$WORK/app.log")"

step 60 "typing"
# Typed as a hand types it, key by key (the view reads the keys themselves).
click_at 500 718
sim POST /sim/log/clear >/dev/null
xdotool key --delay 150 1 0 space p r i n t shift+apostrophe h i shift+apostrophe Return
# Each key pressed and let go on the C64, the quote as its own Shift+2.
want=$(for k in 1 0 space p r i n t "left_shift 2" h i "left_shift 2" return; do
    printf 'press: %s\nrelease: %s\n' "$k" "$k"
done)
typed_right() { [ "$(sim_typed)" = "$want" ]; }
within typed_right ||
    { shot typed; fail "the C64 got other keys than 10 PRINT\"HI\" and Return: $(sim_typed | tr '\n' ,)"; }

step 60 "typing with the pictured keyboard"
# Click by click; the quote is SHIFT (which stays down for the next click)
# and 2, sent together.
sim POST /sim/log/clear >/dev/null
# Each click but SHIFT's waits until its key reached the C64.
sent=0
for key in 1 0 space p r i n t left_shift 2 h i left_shift 2 return; do
    click_at ${KEY_AT[$key]}
    [ "$key" = left_shift ] && continue
    sent=$((sent + 1))
    within '[ "$(sim_typed | grep -c "^release:")" -ge $sent ]'
done
xdotool mousemove --window "$WID" 1100 600
within typed_right ||
    { shot clicked; fail "the pictured keyboard sent other keys than 10 PRINT\"HI\" and Return: $(sim_typed | tr '\n' ,)"; }

# held: the keys the C64 holds down now, as a Python list.
held() { sim GET /sim/state | python3 -c 'import json, sys; print(json.load(sys.stdin)["held_keys"])'; }
holds_a() { [ "$(held)" = "['a']" ]; }
# hold_a: A held down on the PC keyboard, until the C64 holds it too.
hold_a() {
    xdotool keydown a
    within holds_a || fail "a held key did not reach the C64 ($1): $(held) $(tail -n 30 "$WORK/simulator.out")"
}
# go_away: another window takes the focus; come_back: the program again.
go_away() {
    # The last call's "focused" goes first: read before the new window's
    # output replaced it, it ended the wait before that window had the focus.
    rm -f "$WORK/focus.out"
    "$WINDOW_PROBE" take-focus 60 >"$WORK/focus.out" 2>&1 &
    FOCUS=$!
    PIDS+=($FOCUS)
    within 'grep -q focused "$WORK/focus.out"' || fail "the other window did not get the focus"
}
come_back() {
    local since
    since=$(now_us)
    kill "$FOCUS"
    wait "$FOCUS" 2>/dev/null
    xdotool windowfocus --sync "$WID"
    # The view takes the keyboard in the frames that follow the focus.
    drawn_since "$since"
}

step 60 "a dialog over the view takes the keys"
# The main window's Tools menu by mouse (keys go to the C64), its first row.
shot before-dialog
click_at 194 15
click_at 234 52
changed before-dialog connect-dialog $CONNECT_FIELD 200 || fail "Tools did not open the connect dialog"
sim POST /sim/log/clear >/dev/null
xdotool type --delay 120 c64
within '[ "$(shot typed-in-dialog; differ "$WORK/connect-dialog.png" "$WORK/typed-in-dialog.png" $CONNECT_FIELD)" -gt 30 ]' ||
    fail "the dialog did not take the typed keys"
press Escape
within '[ "$(shot dialog-closed; differ "$WORK/before-dialog.png" "$WORK/dialog-closed.png" $CONNECT_EDGE)" -lt 100 ]' ||
    fail "Escape did not close the dialog"
# The menu's click had the main window's focus: a click on the view takes
# it back. Keys reach the C64 in order: once a key typed into the view
# arrives, any key of the dialog's would have arrived before it.
click_at 500 718
xdotool key z
within '[ "$(sim_typed | head -n1)" = "press: z" ]' ||
    fail "the dialog's keys reached the C64, or the view's did not: $(sim_typed | tr '\n' ,)"

step 60 "focus loss lets every key go"
hold_a "before the focus went"
go_away
within '[ "$(held)" = "[]" ]' || fail "a key stayed held on the C64 when another window took the focus"
xdotool keyup a
come_back

step 60 "Esc lets every key go"
hold_a "with the focus back"
xdotool key Escape
within '[ "$(held)" = "[]" ]' || fail "a key stayed held on the C64 after Esc"
xdotool keyup a

step 60 "closing"
# Esc gave the keyboard back: the focus going and coming takes it again.
go_away
come_back
hold_a "before closing"
click_at 836 74
xdotool keyup a
within 'sim_sent PUT /v1/streams/video:stop && sim_sent PUT /v1/streams/audio:stop' ||
    fail "closing did not stop the streams: $(sim GET /sim/log | head -c 600)"
[ "$(held)" = "[]" ] || fail "a key stayed held on the C64 after closing"
kill -0 "$APP" 2>/dev/null || fail "the program ended: $(tail -n3 "$WORK/app.log")"
step_over && fail "closing ran over its bound"
echo "live window: ok"
