#!/usr/bin/env bash
# Usage: duplicates_window_pages.sh <varnwick binary> [folder for screenshots]
# The duplicates window with three pages of groups in the real window on a
# private X server, driven as a user would: opened from the Tools menu with
# the keyboard on the library the pane shows, scanned, the groups list
# scrolled with the wheel and a keeper chosen there, the pages turned with
# "Next" and "Previous", a JPEG and a HEIC previewed (the thumbnail's colour
# is looked for in a screenshot), the review left with Esc and confirmed, a
# copy that changed after the scan (same size, new content) skipped and
# listed, the list left with Esc, and the move undone. Names hold Cyrillic,
# CJK, emoji and a stray byte. Checked with sha256sum: the chosen keepers stay,
# the changed copy stays with its new content, and after the undo the
# library is what it was.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace duplicates-pages
for tool in convert import compare heif-enc sha256sum; do
    command -v "$tool" >/dev/null || { echo "duplicates_window_pages: $tool is not installed"; exit 77; }
done

L="$WORK/Медиа 写真" R="$WORK/other"
STRAY=$(printf '\377')
mkdir -p "$L/a" "$L/b" "$L/c 🎵" "$R"
# 45 groups in the order the scan reports them (by size, then by the first
# copy's path), 20 a page:
#   1: a red JPEG of 286 bytes, the smallest file, shown when the scan ends;
#   2 … 44: g01 … g43, random bytes of 1001 … 1043 bytes; the copy of g02
#      in b/ changes after the scan; g14 (15th) is reached by scrolling the
#      first page and its copy in b/ kept; g41 (42nd) has a stray byte in its
#      name and an emoji in its copy's;
#   45: a green HEIC, the largest file, alone on the third page's last row,
#      three copies, the one in "c 🎵" kept.
# ImageMagick writes the HEIC: heif-enc of this libheif turns flat colours
# blue (its own heif-convert decodes them so), so the colour is proven with
# heif-convert before the window is asked to show it.
convert -size 8x6 xc:'#e01010' -quality 95 "$L/a/g00 красный.jpg" || fail "no JPEG fixture"
cp "$L/a/g00 красный.jpg" "$L/b/g00 红.jpg"
convert -size 600x400 xc:'#10c020' -attenuate 0.4 +noise Uniform -quality 90 "$L/a/g45 зелёный 绿.heic" ||
    fail "no HEIC fixture"
heif-convert "$L/a/g45 зелёный 绿.heic" "$WORK/heic-decoded.png" >/dev/null || fail "heif-convert cannot read the HEIC"
[ "$(convert "$WORK/heic-decoded.png" -scale 1x1 -fuzz 12% -fill white -opaque '#10c020' -format '%[fx:p{0,0}.r+p{0,0}.g+p{0,0}.b]' info:)" = 3 ] ||
    fail "the HEIC fixture is not green"
cp "$L/a/g45 зелёный 绿.heic" "$L/b/g45.heic"
cp "$L/a/g45 зелёный 绿.heic" "$L/c 🎵/g45 🌿.heic"
for i in $(seq -w 1 43); do
    name="a/g$i.jpg" copy="b/g$i.jpg"
    [ "$i" = 41 ] && name="a/g41 $STRAY.jpg" copy="b/g41 😀.jpg"
    head -c $((1000 + 10#$i)) /dev/urandom >"$L/$name"
    cp "$L/$name" "$L/$copy"
done
head -c 5000 /dev/urandom >"$L/a/alone 単.jpg"
[ "$(stat -c %s "$L/a/g00 красный.jpg")" -lt 1001 ] && [ "$(stat -c %s "$L/b/g45.heic")" -gt 1043 ] ||
    fail "the pictures do not sort around the other groups"
snapshot() { (cd "$L" && find . -path ./.sorrelby-journal -prune -o -path ./Duplicates -prune -o -type f -print0 |
    sort -z | xargs -0 sha256sum); }
digest() { sha256sum <"$1" | cut -c1-64; }

# Pixels of about this colour in a region of a screenshot.
coloured() { like "$1" "$2" 12 "$3"; }
# tap_in X Y: a click at window points from the window's corner without the
# wait for its frames, for a click whose effect the next line waits for.
tap_in() { xdotool mousemove --window "$WID" $((DX + $1)) $((DY + $2)) click 1; }

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
start_two_pane_window "$BIN" "$L" "$R"
eval "$(xdotool getwindowgeometry --shell "$WID")"
shot closed
# Tools → Find duplicate photos and videos…: Alt opens File, Right four
# times reaches Tools, Up wraps to Settings…, two more to the row.
alt_opens_menu file-menu
keys Right Right Right Right
keys Up Up Up
press Return
# The window opens centred at 900 × 535 on the active pane's folder.
DX=$((WIDTH / 2 - 450)) DY=$((HEIGHT / 2 - 267))
WINDOW=900x535+$DX+$DY
changed closed opened 860x480+$((DX + 20))+$((DY + 30)) 20000 || fail "the menu did not open the window"
click_in() { click_at $((DX + $1)) $((DY + $2)); }
# The groups list and the keeper's preview (right of the copies), from the
# window's corner.
LIST=230x170+$((DX + 14))+$((DY + 200))
THUMB=130x100+$((DX + 650))+$((DY + 190))

# Whether the window shows about this colour on at least N pixels of a
# region now (previews load in the background).
shows() {
    probe shot "$WID" "$WORK/now.png"
    [ "$(coloured "$WORK/now.png" "$1" "$2")" -ge "$3" ]
}
# The wheel (button 4 up, 5 down) over a point of the window.
wheel_in() {
    point_at $((DX + $1)) $((DY + $2))
    wheel "$3" "$4"
}
RED='#e01010' GREEN='#10c020'

click_in 200 105  # Scan
# The first group is shown: its keeper, the red JPEG (8 × 6, scaled up),
# as a preview beside its copies.
until_true shows "$RED" "$THUMB" 4000 || fail "no red JPEG preview after the scan"
shot scanned
[ "$(coloured "$WORK/scanned.png" "$GREEN" "$WINDOW")" -lt 100 ] || fail "green shown before the HEIC was chosen"

# The wheel over the groups list brings its last rows into view (the rows
# move); the 15th row (g14) then chosen, and its second copy made the keeper.
wheel_in 100 260 5 10
shot scrolled
[ "$(differ "$WORK/scanned.png" "$WORK/scrolled.png" "$LIST")" -gt 500 ] || fail "the groups list did not scroll"
click_in 60 293  # g14, scrolled to 293 points below the window top
click_in 278 274  # its second copy, b/g14.jpg
shot keeper15
# The JPEG's group is no longer shown: no red thumbnail (g14 is no picture).
[ "$(coloured "$WORK/keeper15.png" "$RED" "$THUMB")" -lt 100 ] || fail "the JPEG is still previewed after choosing g14"

# "Next" twice: the third page; its first row is chosen by the page turn,
# its last row is the HEIC.
tap_in 200 166  # Next
changed keeper15 page2 "$LIST" 500 || fail "Next did not turn the page"
tap_in 200 166  # Next
changed page2 page3 "$LIST" 500 || fail "Next did not turn to the third page"
click_in 60 293  # the fifth row: the HEIC
until_true shows "$GREEN" "$THUMB" 4000 || fail "no green HEIC preview"
shot heic
# Its third copy, below the copies list's edge: the wheel scrolls the list.
wheel_in 500 260 5 5
click_in 278 296  # c 🎵/g45 🌿.heic
shot keeper45
# "Previous" and "Next": back to the third page, the choices kept.
tap_in 54 166  # Previous
changed keeper45 back2 "$LIST" 500 || fail "Previous did not turn the page"
click_in 200 166  # Next
click_in 60 293  # the HEIC again
until_true shows "$GREEN" "$THUMB" 4000 || fail "no green HEIC preview after the pages turned"

# After the scan, before the move: g02's copy in b/ gets new bytes of the
# same size.
head -c 1002 /dev/urandom >"$L/b/g02.jpg"
BEFORE=$(snapshot)

# "Review move…", left with Esc: the window is back, nothing moved. (The
# window differs from before in a tooltip and the button under the pointer;
# the review window covers most of it.)
shot chosen
tap_in 90 508  # Review move…
changed chosen review "$WINDOW" 100000 || fail "no review window"
press Escape
settled chosen review-left "$WINDOW" 40000 || fail "Esc did not return to the window"
[ ! -e "$L/Duplicates" ] || fail "Esc in the review moved files"
click_in 90 508  # Review move…
# The review window is centred on the program's window.
click_at $((WIDTH / 2 + 194)) $((HEIGHT / 2 + 68))  # Move extra copies
archived() { find "$L/Duplicates" -type f 2>/dev/null | wc -l; }
# 46 extra copies less the one that changed.
until_eval '[ "$(archived)" = 45 ]' || fail "$(archived) of 45 copies moved aside: $(cd "$L" && find . -type f | sort)"
window_quiet
shot moved
# The chosen keepers stay, the others of their groups went.
[ -e "$L/b/g14.jpg" ] && [ ! -e "$L/a/g14.jpg" ] || fail "the keeper chosen after scrolling did not stay"
[ -e "$L/c 🎵/g45 🌿.heic" ] && [ ! -e "$L/a/g45 зелёный 绿.heic" ] && [ ! -e "$L/b/g45.heic" ] ||
    fail "the keeper chosen on the third page did not stay"
[ -e "$L/a/g41 $STRAY.jpg" ] && [ ! -e "$L/b/g41 😀.jpg" ] || fail "the stray byte name's group was not handled"
# The changed copy stays in place with its new bytes.
[ -e "$L/b/g02.jpg" ] && [ "$(grep -F "./b/g02.jpg" <<<"$BEFORE" | cut -c1-64)" = "$(digest "$L/b/g02.jpg")" ] ||
    fail "the copy changed after the scan was moved or altered"
# The archive holds the extra copies byte for byte.
KEPT=$(cd "$L" && find . -path ./Duplicates -prune -o -path ./.sorrelby-journal -prune -o -type f -print0 |
    xargs -0 sha256sum | cut -c1-64 | sort)
while IFS= read -r -d '' f; do
    grep -qx "$(digest "$f")" <<<"$KEPT" || fail "$f in the archive is no copy of a file in place"
done < <(find "$L/Duplicates" -type f -print0)

# The status line and "View skipped (1)" beside "Undo last move…"; the list
# shows the changed copy; Esc returns to the window.
tap_in 209 509  # View skipped (1)
changed moved skipped "$WINDOW" 100000 || fail "no skipped list"
press Escape
settled moved skipped-left "$WINDOW" 40000 || fail "Esc did not leave the skipped list"

click_in 77 509  # Undo last move… (the strip has no review button now)
shot undo-review
click_at $((WIDTH / 2 + 210)) $((HEIGHT / 2 + 51))  # Restore files
until_eval '[ "$(archived)" = 0 ]' || fail "$(archived) copies left in the archive after the undo"
shot undone
[ "$(snapshot)" = "$BEFORE" ] || fail "the library differs after the undo: $(diff <(echo "$BEFORE") <(snapshot))"
kill -0 "$APP" || fail "the window went away"
echo "duplicates_window_pages: ok"
