#!/usr/bin/env bash
# Usage: find_actions_e2e.sh <varnwick binary>
# What the find results offer, driven in the real window on a private X
# server and checked from outside: a click on the Size head reorders the rows
# (Enter then goes to the smallest file's folder); the row menu's Copy path
# puts the path on the clipboard (read back with xclip); F4 starts the editor
# command of the settings on the file; F3 views it and Esc comes back to the
# results; "Files to pane" lists the hits in the pane, where F5 copies them
# (checked with sha256sum), F6 moves one and F8 deletes one.
set -u
BIN="$1"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace findact
command -v xclip >/dev/null || { echo "xclip is installed by scripts/setup.sh"; exit 77; }

L="$WORK/left" R="$WORK/right"
mkdir -p "$L/sub/deeper" "$R"
head -c 3000 /dev/urandom | base64 >"$L/a.txt"
printf 'кот\nвторая строка\n' >"$L/sub/deeper/Отчёт 2024.txt"
printf 'b\n' >"$L/sub/notes.log"
printf 'not found\n' >"$L/other.md"
# The editor command: writes the file it was given where the test reads it.
cat >"$WORK/editor.sh" <<EDITOR
#!/bin/sh
printf '%s' "\$1" >"$WORK/edited"
EDITOR
chmod +x "$WORK/editor.sh"
start_two_pane_window "$BIN" "$L" "$R" "editor\t$WORK/editor.sh\n"
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
# Points inside the dialog (a 1600 x 1000 screen gives it a fixed place).
ROW1_X=257 ROW1_Y=291
SIZE_HEAD_X=1039 SIZE_HEAD_Y=260
PANE_BUTTON_X=1042 PANE_BUTTON_Y=775

sha_of() { sha256sum <"$1" | cut -d' ' -f1; }
A_SHA=$(sha_of "$L/a.txt")
REPORT_SHA=$(sha_of "$L/sub/deeper/Отчёт 2024.txt")
NOTES_SHA=$(sha_of "$L/sub/notes.log")

keys alt+F7
xdotool type --delay 60 "*.txt *.log"
keys Return
# The search ends (its spinner stops) before the results are clicked.
window_quiet
# Name order first: a.txt is the first row. Copy path from its menu, the
# fifth of its 28-point rows below the menu's 8-point padding.
click_at $ROW1_X $ROW1_Y 3
click_at $((ROW1_X + 45)) $((ROW1_Y + 8 + 4 * 28 + 14))
until_true clipboard_is "$L/a.txt"
[ "$(xclip -o -selection clipboard)" = "$L/a.txt" ] || fail "Copy path gave: $(xclip -o -selection clipboard 2>&1)"

# F4: the editor command of the settings gets the selected file.
keys F4
until_true test -f "$WORK/edited" || fail "F4 did not start the editor"
[ "$(cat "$WORK/edited")" = "$L/a.txt" ] || fail "the editor got $(cat "$WORK/edited")"

# Sorted by size (the selection stays on its hit), the smallest comes first:
# Enter on the first row goes to notes.log's folder.
click_at $SIZE_HEAD_X $SIZE_HEAD_Y
keys Home
keys Return
until_true title_is "$L/sub" || fail "after sorting by size Enter went to: $(window_name "$WID")"

# The results are kept: F3 views the selected file over the dialog, and Esc
# closes the viewer only (the dialog's button then still answers).
keys alt+F7
keys Home
keys F3
keys Escape
click_at $PANE_BUTTON_X $PANE_BUTTON_Y
# The listing's ".." leads back to the searched folder, which the title names.
until_true title_is "$L" || fail "Files to pane did not answer after the viewer: $(window_name "$WID")"

# The hits in the pane: F5 copies every one of them to the other pane.
keys ctrl+a F5
keys Return
until_eval '[ "$(ls "$R" | wc -l)" = 3 ]' || fail "F5 from the listing copied: $(ls -A "$R")"
[ "$(sha_of "$R/a.txt")" = "$A_SHA" ] || fail "a.txt differs after the copy"
[ "$(sha_of "$R/Отчёт 2024.txt")" = "$REPORT_SHA" ] || fail "Отчёт 2024.txt differs after the copy"
[ "$(sha_of "$R/notes.log")" = "$NOTES_SHA" ] || fail "notes.log differs after the copy"
rm -f "$R"/*

# A fresh listing (no selection): F8 deletes the last hit, then F6 moves the
# new last one; both act on the files where they lie.
keys alt+F7
click_at $PANE_BUTTON_X $PANE_BUTTON_Y
keys End
keys F8
keys Return
until_true test ! -e "$L/sub/notes.log" || fail "F8 from the listing left notes.log"
keys End
keys F6
keys Return
until_true test -f "$R/Отчёт 2024.txt" || fail "F6 from the listing moved nothing: $(ls -A "$R")"
until_true test ! -e "$L/sub/deeper/Отчёт 2024.txt" || fail "F6 left the source"
[ "$(sha_of "$R/Отчёт 2024.txt")" = "$REPORT_SHA" ] || fail "the moved file differs"
[ -f "$L/a.txt" ] || fail "a.txt was touched"
echo "find actions e2e: ok"
