#!/usr/bin/env bash
# Usage: blank_d64_e2e.sh <varnwick binary> [screenshot folder]
# "Create blank D64…" in the real window on a private X server, opened from
# the File menu twice: a label with Cyrillic letters is refused and nothing is
# written; then a name with Cyrillic and an emoji and a plain label create the
# image, which cc1541 lists empty with 664 blocks free, and the cursor stands
# on it (Enter opens it as a folder).
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace blank-d64
command -v cc1541 >/dev/null || { echo "cc1541 is installed by scripts/setup.sh"; exit 77; }
command -v xclip >/dev/null || { echo "xclip is installed by scripts/setup.sh"; exit 77; }

L="$WORK/left" R="$WORK/right"
mkdir -p "$L/sub" "$R"
printf 'x' >"$L/a.txt"
NAME="Диск 🎵"
IMAGE="$L/$NAME.d64"
start_two_pane_window "$BIN" "$L" "$R"
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
shot() { [ -n "$SHOTS" ] && import -window root "$SHOTS/$1.png"; true; }

# Alt opens the File menu on its first enabled row ("New folder" with the
# cursor on ".."); two rows further down is "Create blank D64…".
open_dialog() {
    keys Home
    keys alt
    keys Down
    keys Down
    keys Return
}
# The same with the mouse: File, then the row. (Once a dialog was closed with
# Escape, Enter in a menu no longer activates its row.)
open_dialog_by_mouse() {
    click_at 24 15
    click_at 100 225
    point_at 600 700
}
# Text outside the keymap goes in through the clipboard (Ctrl+A, Ctrl+V):
# xdotool lends one spare key code to each such character in turn and the
# window may read a key after the code went to the next one.
paste_text() {
    offer_text "$1"
    keys ctrl+a
    keys ctrl+v
}

open_dialog
shot blank-d64-opened
paste_text "$NAME"
keys Tab
paste_text "Метка"
keys Return
window_quiet
shot blank-d64-refused
[ -z "$(ls -A "$L" | grep -v -x -e a.txt -e sub)" ] || fail "a refused form wrote: $(ls -A "$L")"
keys Escape

open_dialog_by_mouse
paste_text "$NAME"
keys Tab
xdotool key ctrl+a
typed --delay 80 "games"
shot blank-d64-filled
keys Return
until_true test -f "$IMAGE" || fail "no image: $(ls -A "$L")"
shot blank-d64-created
[ "$(stat -c %s "$IMAGE")" = 174848 ] || fail "the image has $(stat -c %s "$IMAGE") bytes"
cp "$IMAGE" "$WORK/listing.d64"
LISTING=$(cd "$WORK" && cc1541 -U 1 listing.d64 | sed 's/\x1b\[[0-9;]*m//g')
grep -q '^0 "GAMES *" 01 2A$' <<<"$LISTING" || fail "cc1541 header: $LISTING"
grep -q '^664 BLOCKS FREE\.$' <<<"$LISTING" || fail "cc1541 free blocks: $LISTING"
[ "$(grep -c '"' <<<"$LISTING")" = 1 ] || fail "the directory is not empty: $LISTING"

# The cursor stands on the new image: Enter opens it as a folder.
keys Return
until_true title_is "$IMAGE" || fail "Enter did not open the new image: $(window_name "$WID")"
[ -z "$(find "$WORK" -name '.tmp*')" ] || fail "temporary files left: $(find "$WORK" -name '.tmp*')"
echo "blank d64 e2e: ok"
