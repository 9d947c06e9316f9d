#!/usr/bin/env bash
# Usage: ultimate_window_e2e.sh <varnwick binary> [folder for screenshots]
# The C64 Ultimate windows in the real window on a private X server, with a
# fresh simulated device (its HTTP side the simulator, its files served by a
# private vsftpd) behind them, in both languages and both themes:
# - the connect dialog in Ultimate mode (typed once, a saved profile after
#   that) opens the device's folder in the pane, with its "C64" button;
# - the C64 Ultimate dialog from the Tools menu, by mouse and by keyboard,
#   reads the device and shows what it reports (another product name shows
#   another picture);
# - the pane's file menu (right-click in the device's folder): its C64
#   Ultimate row opens the dialog for a PRG whose "Run PRG" runs it on the
#   device by its path; "Run Cart" chosen with the keyboard runs a cartridge;
# - the pane's "C64" menu: "Reset C64" asks first, Escape sends nothing,
#   Enter on the question resets;
# - closing the window while the device works: a device that does not
#   answer the joystick read of the "C64" menu does not hold the program,
#   and Freeze to CRT under way puts the C64 back before the program ends.
# With a second argument the screenshots are kept there for looking at.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace ultimate-window
command -v import >/dev/null || { echo "ImageMagick is installed by scripts/setup.sh"; exit 77; }
command -v curl >/dev/null || { echo "curl is installed by scripts/setup.sh"; exit 77; }
[ -x /usr/sbin/vsftpd ] || { echo "vsftpd is installed by scripts/setup.sh"; exit 77; }

STORAGE="$WORK/storage"
mkdir -p "$STORAGE"
# A PRG named in two scripts (its path goes to the device in a query) and a
# cartridge, the only files of the device's folder: rows 1 and 2 below "..".
PRG="Игра 🎮.prg"
printf '\001\010\013\010\012\000\236\0622\0660\0641\000\000\000' >"$STORAGE/$PRG"
printf 'C64 CARTRIDGE   \000\000\000\100\001\000\000\000\001\000' >"$STORAGE/game.crt"
start_ultimate_device "$STORAGE"
DEVICE_TITLE="Varnwick — ftp://anonymous@127.0.0.1:$FTP_PORT$STORAGE"
# Nothing may reach the user's keyring.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"

L="$WORK/left"
mkdir -p "$L"
# The middle of the window, where dialogs open, right of the rows of the
# list (a click moves the cursor row there).
CENTRE=230x560+740+100
title() { window_name "$WID"; }
on_device() { [ "$(title)" = "$DEVICE_TITLE" ]; }

start_app() {
    local lang=$1 theme=$2
    start_two_pane_window "$BIN" "$L" "$L" \
        "language\t$lang\ntheme\t$theme\nconnection\tDesk C64\tftp://anonymous@127.0.0.1:$FTP_PORT\t\t0\t$HTTP_PORT\n"
    # The start of the window can leave the device's log with nothing.
    sim POST /sim/log/clear >/dev/null
}
stop_app() {
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
}

# The connect dialog in Ultimate mode, filled in by hand: address, FTP port
# and HTTP port (window points of the dialog at 1400 x 860).
connect_typed() {
    press ctrl+k
    connect_dialog_open "$tag-panes" "$tag-connect"
    shot "$tag-connect"
    # "Ultimate": its button lights up and the fields change.
    click_at 935 308
    probe changed "$WID" "$WORK/$tag-connect.png" "$WORK/$tag-ultimate-mode.png" 520x120+590+290 300 10 ||
        fail "$tag: the connect dialog did not switch to Ultimate"
    click_at 820 345   # server
    xdotool type --delay 30 127.0.0.1
    click_at 1033 345  # FTP port
    xdotool key ctrl+a
    xdotool type --delay 30 "$FTP_PORT"
    click_at 742 379   # HTTP port
    xdotool key ctrl+a
    xdotool type --delay 30 "$HTTP_PORT"
    shot "$tag-connect-filled"
    press Return
}
# The saved profile's connect arrow in the dialog's list.
connect_saved() {
    press ctrl+k
    connect_dialog_open "$tag-panes" "$tag-connect"
    shot "$tag-connect"
    click_at 499 315
}

# The Tools menu's title, per language (window points).
declare -A TOOLS_X=([en]=194 [ru]=263)
# Where the dialog shows its header and status rows.
STATUS=520x440+440+20

# open_dialog WAY: the C64 Ultimate dialog from the Tools menu, opened with
# WAY (mouse: the title, then the row; keys: Alt opens File, Right four times
# reaches Tools, its third row); it reads the device and shows it.
open_dialog() {
    local way=$1 name=$2
    sim POST /sim/log/clear >/dev/null
    if [ "$way" = mouse ]; then
        click_at "${TOOLS_X[$lang]}" 15
        click_at $((${TOOLS_X[$lang]} + 40)) 108
    else
        alt_opens_menu "$tag-file-menu"
        keys Right Right Right Right
        keys Down Down
        press Return
    fi
    xdotool mousemove --window "$WID" 300 600
    changed "$tag-device" "$name" $CENTRE 5000 || fail "$tag: the Tools menu did not open the dialog with the $way"
    until_true sim_sent GET /v1/version || fail "$tag: the dialog did not read the device: $(sim GET /sim/log)"
    # The rest of its questions answered, the spinner stops.
    window_quiet
    shot "$name"
}
close_dialog() {
    press Escape
    settled "$tag-device" "$tag-closed" $CENTRE 1000 || fail "$tag: Escape did not close the dialog"
}

# The device's report on screen: another product name and firmware give
# another picture; the first report again gives the first picture.
status_follows_device() {
    sim POST /sim/state '{"info": {"product": "Ultimate 64 Elite", "firmware_version": "3.14"}}' >/dev/null
    open_dialog mouse "$tag-dialog-elite"
    [ "$(differ "$WORK/$tag-dialog.png" "$WORK/$tag-dialog-elite.png" $STATUS)" -gt 100 ] ||
        fail "$tag: another product name showed the same status"
    close_dialog
    sim POST /sim/state '{"info": {"product": "Ultimate 64", "firmware_version": "3.12"}}' >/dev/null
    open_dialog keys "$tag-dialog-again"
    [ "$(differ "$WORK/$tag-dialog.png" "$WORK/$tag-dialog-again.png" $STATUS)" -lt 100 ] ||
        fail "$tag: the same report showed another status"
    close_dialog
}

# The file menu of the PRG (right-click on its row), its "C64 Ultimate…"
# row clicked: the dialog for that file; "Run PRG" runs it by its path.
run_prg_from_file_menu() {
    sim POST /sim/log/clear >/dev/null
    click_at 128 222 3
    changed "$tag-device" "$tag-prg-menu" 280x300+130+100 3000 || fail "$tag: no file menu on the PRG"
    click_at 200 146
    xdotool mousemove --window "$WID" 300 600
    changed "$tag-device" "$tag-prg-dialog" $CENTRE 5000 || fail "$tag: the file menu did not open the dialog"
    until_true sim_sent GET /v1/version || fail "$tag: the dialog for the PRG did not read the device"
    window_quiet
    shot "$tag-prg-dialog"
    sim_sent PUT /v1/runners:run_prg && fail "$tag: the PRG ran before Run PRG was clicked"
    click_at 481 552
    until_true sim_sent PUT /v1/runners:run_prg "$STORAGE/$PRG" ||
        { shot "$tag-prg-not-run"; fail "$tag: Run PRG did not run the file by its path: $(sim GET /sim/log)"; }
    # The dialog stays while the device has not answered (it takes no Escape
    # then): the outcome shows under the buttons first.
    changed "$tag-prg-dialog" "$tag-prg-ran" 520x120+440+660 100 || fail "$tag: Run PRG showed no outcome"
    press Escape
    settled "$tag-device" "$tag-closed" $CENTRE 1000 || fail "$tag: Escape did not close the dialog"
}

# The file menu of the cartridge, walked with the keyboard: its first row
# after "Open" is "Run Cart", which runs it on the device by its path.
run_cart_by_keys() {
    sim POST /sim/log/clear >/dev/null
    click_at 128 194 3
    changed "$tag-device" "$tag-crt-menu" 280x300+130+100 3000 || fail "$tag: no file menu on the cartridge"
    keys Down
    press Return
    until_true sim_sent PUT /v1/runners:run_crt "$STORAGE/game.crt" ||
        { shot "$tag-crt-not-run"; fail "$tag: Run Cart did not run the cartridge: $(sim GET /sim/log)"; }
    xdotool mousemove --window "$WID" 300 600
    settled "$tag-device" "$tag-closed" $CENTRE 1000 || fail "$tag: a window stayed open after Run Cart"
}

# The pane's "C64" menu: "Reset C64" chosen with WAY (mouse: its row; keys:
# Down four times from "Live View") asks first and sends nothing; Escape
# cancels and sends nothing; chosen again, Enter on the question resets.
reset_from_device_menu() {
    local way=$1 round
    sim POST /sim/log/clear >/dev/null
    for round in cancel confirm; do
        click_at 690 91
        changed "$tag-device" "$tag-c64-menu" 200x380+655+105 3000 || fail "$tag: the C64 button opened no menu"
        if [ "$way" = mouse ]; then
            click_at 723 236
        else
            keys Down Down Down Down
            keys Return
        fi
        xdotool mousemove --window "$WID" 300 600
        changed "$tag-device" "$tag-reset-$round" $CENTRE 3000 || fail "$tag: Reset C64 asked nothing"
        window_quiet
        sim_sent PUT /v1/machine:reset && fail "$tag: Reset C64 was sent before it was confirmed"
        if [ "$round" = cancel ]; then
            press Escape
            settled "$tag-device" "$tag-closed" $CENTRE 1000 || fail "$tag: Escape left the question open"
            window_quiet
            sim_sent PUT /v1/machine:reset && fail "$tag: Escape sent the reset"
        else
            press Return
            until_true sim_sent PUT /v1/machine:reset || { shot "$tag-not-reset"; fail "$tag: Enter on the question did not reset"; }
        fi
    done
    [ "$(sim GET /sim/log | python3 -c 'import json, sys; print(sum(e["path"] == "/v1/machine:reset" for e in json.load(sys.stdin)))')" = 1 ] ||
        fail "$tag: the reset went more than once"
    settled "$tag-device" "$tag-closed" $CENTRE 1000 || fail "$tag: a window stayed open after the reset"
}

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
for lang in en ru; do
    for theme in light dark; do
        tag="$lang-$theme"
        start_app "$lang" "$theme"
        shot "$tag-panes"
        if [ "$tag" = en-light ]; then connect_typed; else connect_saved; fi
        until_true on_device || { shot "$tag-not-connected"; fail "$tag: the pane did not open the device: '$(title)'; $(tail -n3 "$WORK/app.log")"; }
        # The pane lists the device's folder: its two files.
        until_true grep -q 'Directory send OK' "$WORK/vsftpd.log" || fail "$tag: the device's folder was not listed"
        xdotool mousemove --window "$WID" 300 600
        # The connection's card at the foot goes before the shots.
        toast_gone "$tag-panes" "$tag-foot" || fail "$tag: a card stayed at the foot of the window"
        shot "$tag-device"

        # The mouse in one theme of each language, the keyboard in the other.
        [ "$tag" = en-light ] || [ "$tag" = ru-dark ] && way=mouse || way=keys
        open_dialog "$way" "$tag-dialog"
        close_dialog
        [ "$tag" = en-light ] && status_follows_device
        run_prg_from_file_menu
        run_cart_by_keys
        reset_from_device_menu "$way"
        kill -0 "$APP" 2>/dev/null || fail "$tag: the program ended: $(tail -n3 "$WORK/app.log")"
        stop_app
    done
done

# The buttons of the dialog for a file stay inside it in both languages
# (the Russian row of device actions is wider than the dialog): its right
# margin beside that row looks alike.
for theme in light dark; do
    [ "$(differ "$WORK/en-$theme-prg-dialog.png" "$WORK/ru-$theme-prg-dialog.png" 14x60+962+268)" -lt 20 ] ||
        fail "a button of the Russian dialog ($theme) runs over its right edge"
done

# The texts are the language's and the colours the theme's: the dialogs of
# each pair differ.
for pair in "en-light ru-light" "en-dark ru-dark" "en-light en-dark" "ru-light ru-dark"; do
    set -- $pair
    [ "$(differ "$WORK/$1-dialog.png" "$WORK/$2-dialog.png" $STATUS)" -gt 2000 ] ||
        fail "the dialog looks the same in $1 and $2"
    [ "$(differ "$WORK/$1-prg-dialog.png" "$WORK/$2-prg-dialog.png" $STATUS)" -gt 2000 ] ||
        fail "the dialog for a file looks the same in $1 and $2"
done
# Closing the window (the window manager's close) while the device works;
# one language and theme: this is the exit, not its looks. The program has
# ended within SECONDS.
ended_within() {
    local until=$((SECONDS + $1))
    while [ $SECONDS -lt $until ]; do kill -0 "$APP" 2>/dev/null || return 0; sleep 0.1; done
    ! kill -0 "$APP" 2>/dev/null
}
open_c64_menu() {
    click_at 690 91
    changed "$tag-device" "$tag-c64-menu" 200x380+655+105 3000 || fail "$tag: the C64 button opened no menu"
}
quit_app() {
    "$WINDOW_PROBE" close "$WID" || fail "$tag: the window could not be asked to close"
}
# The C64's memory (hexadecimal) at ADDRESS, LENGTH bytes.
c64_memory() { sim GET "/sim/memory?address=$1&length=$2" | od -An -v -tx1 | tr -d ' \n'; }
device_ready() {
    start_app en light
    shot "$tag-panes"
    connect_saved
    until_true on_device || fail "$tag: the pane did not open the device"
    xdotool mousemove --window "$WID" 300 600
    toast_gone "$tag-panes" "$tag-device" || fail "$tag: a card stayed at the foot of the window"
}

tag=exit-joystick
device_ready
# The joystick mode read of the menu's submenu: the device holds it a minute.
sim POST /sim/fault '{"path": "/v1/configs/U64 Specific Settings/Joystick Swapper", "kind": "delay_head", "seconds": 60}' >/dev/null
open_c64_menu
xdotool mousemove --window "$WID" 723 208
until_true sim_sent GET "/v1/configs/U64 Specific Settings/Joystick Swapper" || fail "$tag: the submenu read nothing"
quit_app
ended_within 10 || fail "$tag: the program did not end while the device held its reply"
wait "$APP" 2>/dev/null

tag=exit-freeze
device_ready
sim POST /sim/c64/start >/dev/null
counted=$(c64_memory c100 2)
until_eval '[ "$(c64_memory c100 2)" != "$counted" ]' || fail "$tag: the C64's test program does not run"
vectors=$(c64_memory fffa 6)
pages=$(c64_memory fd00 768)
# The device holds the reading of the RAM, the C64 stopped by the capture.
sim POST /sim/fault '{"path": "/v1/machine:readmem", "query": {"address": "0000", "length": "32768"}, "kind": "delay_head", "seconds": 3}' >/dev/null
open_c64_menu
click_at 723 152
changed "$tag-device" "$tag-picker" 520x400+440+180 3000 || fail "$tag: Freeze to CRT asked for no file"
click_at 971 654
ram_read() { sim GET /sim/log | grep -q '"target": "/v1/machine:readmem?address=0000&length=32768"'; }
until_true ram_read || fail "$tag: the capture did not start: $(sim GET /sim/log | tail -c 400)"
shot "$tag-running"
quit_app
# The program says it waits, and ends once the C64 is back.
changed "$tag-running" "$tag-waiting" 440x200+480+330 200 || fail "$tag: the close showed nothing"
kill -0 "$APP" 2>/dev/null || fail "$tag: the program ended with the C64 stopped"
ended_within 30 || fail "$tag: the program did not end after the C64 was put back"
wait "$APP" 2>/dev/null
[ "$(c64_memory fffa 6)" = "$vectors" ] || fail "$tag: the C64's interrupt vectors were left changed"
[ "$(c64_memory fd00 768)" = "$pages" ] || fail "$tag: the C64's interrupt pages were left changed"
counted=$(c64_memory c100 2)
until_eval '[ "$(c64_memory c100 2)" != "$counted" ]' || fail "$tag: the C64 does not run on"
[ -e "$WORK/home/Wizball-freeze.crt" ] && fail "$tag: a cartridge file was written"

echo "ultimate window: ok"
