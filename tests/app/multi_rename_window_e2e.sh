#!/usr/bin/env bash
# Usage: multi_rename_window_e2e.sh <varnwick binary> [screenshot folder]
# Multi-rename in the real window on a private X server, over 300 files
# named in Cyrillic, CJK, Greek, with emoji and with a stray byte:
# - marked by mask, Ctrl+M opens the dialog; a mask pasted there and Escape rename
#   nothing;
# - opened again, a mask that gives every file one name is refused (Enter
#   renames nothing);
# - "[N]_Ф😀" and Enter rename all 300: `ls | od -c` shows exactly the
#   expected bytes (the stray byte kept) and every file keeps its content;
#   Ctrl+Z puts every name back, byte for byte;
# - "Italy 2024 - [C:3]" numbers them 001 to 300, and Ctrl+Z again restores them.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace multi-rename
command -v xclip >/dev/null || { echo "xclip is installed by scripts/setup.sh"; exit 77; }

L="$WORK/left" R="$WORK/right" EXPECT="$WORK/expect"
mkdir -p "$L" "$R" "$EXPECT"
for i in $(seq -w 1 75); do
    for stem in "фото $i" "写真 $i" "φωτο $i 😀" "$(printf 'bad\377 %s' "$i")"; do
        printf '%s' "$stem" >"$L/$stem.jpg"
    done
done
[ "$(ls "$L" | wc -l)" = 300 ] || fail "fixture: $(ls "$L" | wc -l) files"
listing() { (cd "$1" && ls | od -c); }
BEFORE=$(listing "$L")

start_two_pane_window "$BIN" "$L" "$R"
shot() { [ -n "$SHOTS" ] && import -window root "$SHOTS/$1.png"; true; }
paste_text() {
    offer_text "$1"
    keys ctrl+v
}
# Every file holds its original name without ".jpg"; a file now named
# STEM+SUFFIX must hold STEM. Read with the shell's own read: a cat and a
# basename for each of 300 files cost more than the rest of the test.
contents_match() {
    local suffix=$1 f name content
    for f in "$L"/*; do
        name=${f##*/}
        IFS= read -r -d '' content <"$f"
        [ "$content" = "${name%"$suffix"}" ] || { echo "content of $f: $content"; return 1; }
    done
}
# Marks every file with Select by mask ("*.*"): Ctrl+A would clear the marks
# a cancelled dialog left. Then the dialog, its mask field's text selected
# and replaced by the paste. The left pane must still show the files: a key
# that reached the panes would have moved it.
open_dialog_with_mask() {
    keys ctrl+s
    keys Return
    keys ctrl+m
    keys ctrl+a
    paste_text "$1"
    [ "$(window_name "$WID")" = "Varnwick — $L" ] || fail "the panes moved: $(window_name "$WID")"
}

open_dialog_with_mask "Черновик 😀 [C]"
shot first-open
keys Escape
window_quiet
[ "$(listing "$L")" = "$BEFORE" ] || fail "a cancelled dialog renamed: $(ls "$L" | head)"

open_dialog_with_mask "same"
keys Return
window_quiet
shot conflicts
[ "$(listing "$L")" = "$BEFORE" ] || fail "a batch with conflicts ran: $(ls "$L" | head)"
keys Escape

open_dialog_with_mask "[N]_Ф😀"
shot second-open
keys Return
for i in $(seq -w 1 75); do
    for stem in "фото $i" "写真 $i" "φωτο $i 😀" "$(printf 'bad\377 %s' "$i")"; do : >"$EXPECT/${stem}_Ф😀.jpg"; done
done
until_true test -e "$L/фото 01_Ф😀.jpg" || fail "no rename: $(ls "$L" | head -3)"
WANT=$(listing "$EXPECT")
until_eval '[ "$(listing "$L")" = "$WANT" ]' ||
    fail "the names on disk differ: $(diff <(listing "$L") <(listing "$EXPECT") | head -5)"
contents_match "_Ф😀.jpg" || fail "a file lost its content"

keys ctrl+z
until_eval '[ "$(listing "$L")" = "$BEFORE" ]' || fail "Ctrl+Z did not restore: $(diff <(listing "$L") <(echo "$BEFORE") | head -5)"
contents_match .jpg || fail "a file lost its content after Ctrl+Z"

open_dialog_with_mask "Italy 2024 - [C:3]"
keys Return
rm -f "$EXPECT"/*
for i in $(seq -w 1 300); do : >"$EXPECT/Italy 2024 - $i.jpg"; done
WANT=$(listing "$EXPECT")
until_eval '[ "$(listing "$L")" = "$WANT" ]' ||
    fail "the numbered names differ: $(diff <(listing "$L") <(listing "$EXPECT") | head -5)"
[ "$(cat "$L"/*.jpg | wc -c)" -gt 0 ] || fail "contents gone"
keys ctrl+z
until_eval '[ "$(listing "$L")" = "$BEFORE" ]' || fail "the second Ctrl+Z did not restore"
contents_match .jpg || fail "a file lost its content after the second Ctrl+Z"
echo "multi-rename window test passed"
