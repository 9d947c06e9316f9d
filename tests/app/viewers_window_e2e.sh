#!/usr/bin/env bash
# Usage: viewers_window_e2e.sh <varnwick binary> [folder for screenshots]
# The viewers in the real window on a private X server: F3 on a text file, a
# PRG (hex and PETSCII), a JPEG and a D64 image, each closed again with F3 or
# Escape; then quick view following the cursor; then F3 and quick view on a
# picture inside a ZIP. Both themes. A picture's
# colour must show on the screen while its viewer is open.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace viewers

L="$WORK/left" R="$WORK/right"
mkdir -p "$L" "$R"
printf 'Hello from the viewer\nline two\t\ttabbed\nПривет\n' >"$L/a.txt"
# A PRG loading at $0801 with a BASIC line and some PETSCII.
printf '\x01\x08\x0b\x08\x0a\x00\x99\x22\x48\x45\x4c\x4c\x4f\x22\x00\x00\x00\xa9\x00\x8d\x20\xd0\x60' >"$L/b.prg"
convert -size 640x480 xc:'#D01010' "$L/c.jpg"
echo 'payload' >"$WORK/payload.prg"
cc1541 -n "viewer disk" -i "v1" -f "hello" -w "$WORK/payload.prg" "$L/d.d64" >/dev/null 2>&1 || fail "no D64 fixture"
convert -size 300x200 xc:'#10A0D0' "$L/e.png"
# A ZIP holding a picture: shown from inside the archive.
mkdir -p "$WORK/zipped"
convert -size 320x240 xc:'#30C040' "$WORK/zipped/inner.png"
(cd "$WORK/zipped" && zip -q "$L/f.zip" inner.png) || fail "no ZIP fixture"

shot() { probe shot root "$WORK/shot.png"; [ -n "$SHOTS" ] && cp "$WORK/shot.png" "$SHOTS/$1.png"; return 0; }
# How many pixels of the screen are within a small distance of a colour.
pixels_like() { like "$WORK/shot.png" "$1" 6; }
# Pictures are decoded in the background and shown by a later frame: these
# take shot NAME until at least (shows) or fewer than (lacks) COUNT pixels
# are like COLOUR (until_true's bound).
shows() { until_true shows_now "$@"; }
shows_now() {
    shot "$1"
    [ "$(pixels_like "$2")" -ge "$3" ]
}
lacks() { until_true lacks_now "$@"; }
lacks_now() {
    shot "$1"
    [ "$(pixels_like "$2")" -lt "$3" ]
}
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
alive() { kill -0 "$APP" 2>/dev/null || fail "the program ended: $(tail -n5 "$WORK/app.log")"; }

run_theme() {
    local theme=$1
    start_two_pane_window "$BIN" "$L" "$R" "theme\\t$theme\\n"
    xdotool windowsize --sync "$WID" 1500 950 2>/dev/null
    point_at 700 600
    shot "$theme-panes"

    # Rows: "..", a.txt, b.prg, c.jpg, d.d64, e.png, f.zip (names sorted).
    keys Home Down
    keys F3
    shot "$theme-text"
    alive
    keys F3
    keys Down
    keys F3
    shot "$theme-prg"
    alive
    keys Escape
    keys Down
    press F3
    shows "$theme-jpeg" '#D01010' 100001 || { alive; fail "$theme: the JPEG is not on the screen"; }
    press F3
    lacks "$theme-closed" '#D01010' 1000 || fail "$theme: F3 did not close the viewer"
    keys Down
    keys F3
    shot "$theme-d64"
    alive
    keys Escape

    # Quick view follows the cursor: the PNG's colour shows in the other pane.
    keys ctrl+q
    press Down
    shows "$theme-quick-png" '#10A0D0' 30001 || fail "$theme: quick view does not show the PNG"
    press Up
    lacks "$theme-quick-d64" '#10A0D0' 1000 || fail "$theme: quick view did not follow the cursor"
    press Up
    shows "$theme-quick-jpeg" '#D01010' 30001 || fail "$theme: quick view does not show the JPEG"
    keys ctrl+q

    # Inside the ZIP: F3 and quick view read the member through the archive.
    press End Return
    until_true title_is "$L/f.zip" || fail "$theme: Enter did not open the ZIP: $(window_name "$WID")"
    keys Home Down
    press F3
    shows "$theme-zip-member" '#30C040' 30001 || fail "$theme: F3 does not show the picture inside the ZIP"
    keys F3
    press ctrl+q
    shows "$theme-zip-quick" '#30C040' 30001 || fail "$theme: quick view does not show the picture inside the ZIP"
    keys ctrl+q
    alive
    kill "$APP"
    wait "$APP" 2>/dev/null
}

run_theme light
run_theme dark
echo "viewers window test passed"
