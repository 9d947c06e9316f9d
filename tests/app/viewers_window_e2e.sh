#!/usr/bin/env bash
# Usage: viewers_window_e2e.sh <varnwick binary> [folder for screenshots]
# The viewers in the real window on a private X server: F3 on a text file, a
# PRG (hex and PETSCII), a JPEG and a D64 image, each closed again with F3 or
# Escape; then quick view following the cursor. Both themes. A picture's
# colour must show on the screen while its viewer is open.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace viewers

L="$WORK/left" R="$WORK/right"
mkdir -p "$WORK/home" "$WORK/run" "$WORK/config/Varnwick" "$WORK/cache" "$WORK/data" "$L" "$R"
chmod 700 "$WORK/run"
printf 'Hello from the viewer\nline two\t\ttabbed\nПривет\n' >"$L/a.txt"
# A PRG loading at $0801 with a BASIC line and some PETSCII.
printf '\x01\x08\x0b\x08\x0a\x00\x99\x22\x48\x45\x4c\x4c\x4f\x22\x00\x00\x00\xa9\x00\x8d\x20\xd0\x60' >"$L/b.prg"
convert -size 640x480 xc:'#D01010' "$L/c.jpg"
echo 'payload' >"$WORK/payload.prg"
cc1541 -n "viewer disk" -i "v1" -f "hello" -w "$WORK/payload.prg" "$L/d.d64" >/dev/null 2>&1 || fail "no D64 fixture"
convert -size 300x200 xc:'#10A0D0' "$L/e.png"

export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
export XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY

start_private_xvfb "$WORK"

keys() { xdotool key --delay 80 "$@"; sleep 0.8; }
shot() { import -window root "$WORK/shot.png"; [ -n "$SHOTS" ] && cp "$WORK/shot.png" "$SHOTS/$1.png"; return 0; }
# How many pixels of the screen are within a small distance of a colour.
pixels_like() {
    convert "$WORK/shot.png" -fuzz 6% -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:mean*w*h]' info: |
        cut -d. -f1
}
alive() { kill -0 "$APP" 2>/dev/null || fail "the program ended: $(tail -n5 "$WORK/app.log")"; }

run_theme() {
    local theme=$1
    printf 'dual\t1\ntheme\t%s\nrestore_session\t1\nsession_active\t0\nsession_tab_left\t%s\nsession_cur_left\t0\nsession_tab_right\t%s\nsession_cur_right\t0\n' \
        "$theme" "$L" "$R" >"$WORK/config/Varnwick/settings.txt"
    "$BIN" >"$WORK/app.log" 2>&1 &
    APP=$!
    PIDS+=($APP)
    WID=""
    for _ in $(seq 200); do
        WID=$(varnwick_window)
        [ -n "$WID" ] && break
        sleep 0.1
    done
    [ -n "$WID" ] || fail "no window"
    for _ in $(seq 300); do
        [ "$(window_name "$WID")" = "Varnwick — $L" ] && break
        sleep 0.1
    done
    xdotool windowsize --sync "$WID" 1500 950 2>/dev/null
    xdotool windowfocus --sync "$WID"
    xdotool mousemove --window "$WID" 700 600
    sleep 1
    shot "$theme-panes"

    # Rows: "..", a.txt, b.prg, c.jpg, d.d64, e.png (names sorted).
    keys Home Down
    keys F3
    sleep 0.5
    shot "$theme-text"
    alive
    keys F3
    keys Down
    keys F3
    sleep 0.5
    shot "$theme-prg"
    alive
    keys Escape
    keys Down
    keys F3
    sleep 1
    shot "$theme-jpeg"
    alive
    [ "$(pixels_like '#D01010')" -gt 100000 ] || fail "$theme: the JPEG is not on the screen"
    keys F3
    shot "$theme-closed"
    [ "$(pixels_like '#D01010')" -lt 1000 ] || fail "$theme: F3 did not close the viewer"
    keys Down
    keys F3
    sleep 0.5
    shot "$theme-d64"
    alive
    keys Escape

    # Quick view follows the cursor: the PNG's colour shows in the other pane.
    keys ctrl+q
    keys Down
    sleep 1
    shot "$theme-quick-png"
    [ "$(pixels_like '#10A0D0')" -gt 30000 ] || fail "$theme: quick view does not show the PNG"
    keys Up
    sleep 1
    shot "$theme-quick-d64"
    [ "$(pixels_like '#10A0D0')" -lt 1000 ] || fail "$theme: quick view did not follow the cursor"
    keys Up
    sleep 1
    shot "$theme-quick-jpeg"
    [ "$(pixels_like '#D01010')" -gt 30000 ] || fail "$theme: quick view does not show the JPEG"
    keys ctrl+q
    alive
    kill "$APP"
    wait "$APP" 2>/dev/null
}

run_theme light
run_theme dark
echo "viewers window test passed"
