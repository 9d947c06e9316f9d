#!/usr/bin/env bash
# Usage: duplicates_window.sh <varnwick binary> [folder for screenshots]
# "Find duplicate photos and videos…" in the real window on a private X
# server: opened from the Tools menu with the keyboard, the library with
# copies (names in several scripts) chosen with "Browse…", scanned, the
# window made taller, the keeper of a group changed, the extra copies moved
# aside after the review, then the move undone. Checked with sha256sum: after the move each group keeps exactly one
# copy in place (the chosen one), the archive holds the others byte for byte,
# and after the undo the library is what it was.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace duplicates
for tool in convert import sha256sum; do
    command -v "$tool" >/dev/null || { echo "duplicates_window: $tool is not installed"; exit 77; }
done

# The panes open on the library's parent: "Browse…" picks the library.
P="$WORK/Библиотека" R="$WORK/other"
L="$P/Фото 写真"
mkdir -p "$L/2023" "$L/резерв" "$L/备份" "$L/video" "$R"
convert -size 320x200 plasma:fractal -seed 3 "$L/2023/IMG_1.jpg" || fail "no picture fixture"
cp "$L/2023/IMG_1.jpg" "$L/резерв/IMG_1.jpg"
cp "$L/2023/IMG_1.jpg" "$L/备份/🌅 IMG_1.jpg"
convert -size 200x120 gradient:navy-orange "$L/2023/sunset.png" || fail "no picture fixture"
cp "$L/2023/sunset.png" "$L/резерв/sunset.png"
head -c 300000 /dev/urandom >"$L/video/clip.mp4"
cp "$L/video/clip.mp4" "$L/2023/clip.mp4"
convert -size 64x64 xc:teal "$L/2023/unique.png"
snapshot() { (cd "$L" && find . -path ./.sorrelby-journal -prune -o -path ./Duplicates -prune -o -type f -print0 |
    sort -z | xargs -0 sha256sum); }
BEFORE=$(snapshot)
digest() { sha256sum <"$1" | cut -c1-64; }

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
start_two_pane_window "$BIN" "$P" "$R"
eval "$(xdotool getwindowgeometry --shell "$WID")"
shot closed
# Tools → Find duplicate photos and videos…: Alt opens File, Right four
# times reaches Tools, Up wraps to Settings…, two more to the row.
alt_opens_menu file-menu
keys Right Right Right Right
keys Up Up Up
press Return
# The window opens centred at 900 × 535 with the active pane's folder in it.
DX=$((WIDTH / 2 - 450)) DY=$((HEIGHT / 2 - 267))
changed closed opened 860x480+$((DX + 20))+$((DY + 30)) 20000 || fail "the menu did not open the window"

# Places in the window, from its top left corner.
click_in() { click_at $((DX + $1)) $((DY + $2)); }
# "Browse…" shows the program's folder picker (centred) on that folder; its
# only row, the library, opened with a double click, then "Choose".
click_in 823 71  # Browse…
shot picker
double_click_at $((WIDTH / 2 - 275)) $((HEIGHT / 2 - 100))
click_at $((WIDTH / 2 + 270)) $((HEIGHT / 2 + 207))  # Choose
shot browsed
click_in 200 105  # Scan
# The scan's progress shows until it ends.
window_quiet
shot scanned
# The window is resizable: its lower right corner dragged 150 points down
# gives the copies list room for a third row.
point_at $((DX + 897)) $((DY + 531))
button_down
for step in 30 60 90 120 150; do
    point_at $((DX + 897)) $((DY + 531 + step))
done
button_up
shot resized
[ "$(differ "$WORK/scanned.png" "$WORK/resized.png" 900x160+$DX+$((DY + 535)))" -gt 5000 ] ||
    fail "the window did not grow"
# The group of IMG_1.jpg (the second, three copies): keep the one in 备份
# (its third row) instead of the first.
click_in 50 233  # the second group
click_in 277 307  # the third copy
shot keeper
click_in 90 657  # Review move…
shot review
# The review window is centred on the program's window.
click_at $((WIDTH / 2 + 194)) $((HEIGHT / 2 + 68))  # Move extra copies
archived() { find "$L/Duplicates" -type f 2>/dev/null | wc -l; }
until_eval '[ "$(archived)" = 4 ]' || fail "$(archived) of 4 copies moved aside: $(cd "$L" && find . -type f)"
shot moved
# One copy of each group stays: for IMG_1.jpg the chosen one.
[ -e "$L/备份/🌅 IMG_1.jpg" ] || fail "the chosen keeper moved"
[ ! -e "$L/2023/IMG_1.jpg" ] && [ ! -e "$L/резерв/IMG_1.jpg" ] || fail "an extra copy of IMG_1.jpg stayed"
[ "$(find "$L" -path "$L/Duplicates" -prune -o -name '*.png' -path '*sunset*' -print | wc -l)" = 1 ] ||
    fail "not one sunset.png in place"
[ "$(find "$L" -path "$L/Duplicates" -prune -o -name 'clip.mp4' -print | wc -l)" = 1 ] || fail "not one clip.mp4 in place"
[ -e "$L/2023/unique.png" ] || fail "a file without copies moved"
# The archive holds the extra copies byte for byte: each is a copy of a
# file that stayed in place.
KEPT=$(cd "$L" && find . -path ./Duplicates -prune -o -path ./.sorrelby-journal -prune -o -type f -print0 |
    xargs -0 sha256sum | cut -c1-64 | sort)
for f in "$L/Duplicates"/*; do
    grep -qx "$(digest "$f")" <<<"$KEPT" || fail "$(basename "$f") in the archive is no copy of a file in place"
done

click_in 77 659  # Undo last move…
shot undo-review
click_at $((WIDTH / 2 + 210)) $((HEIGHT / 2 + 51))  # Restore files
until_eval '[ "$(archived)" = 0 ]' || fail "$(archived) copies left in the archive after the undo"
shot undone
[ "$(snapshot)" = "$BEFORE" ] || fail "the library differs after the undo: $(diff <(echo "$BEFORE") <(snapshot))"
kill -0 "$APP" || fail "the window went away"
echo "duplicates_window: ok"
