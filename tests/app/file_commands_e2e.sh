#!/usr/bin/env bash
# Usage: file_commands_e2e.sh <varnwick binary>
# The main road of the file commands in the real window on a private X server:
# new folders (also typed into F7 three times), copy to the other pane, delete
# permanently, move back, undo the move, move to the Trash and undo it, and the
# clipboard with other programs.
# `diff -r` checks every step.
set -u
BIN="$1"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace files

L="$WORK/left" R="$WORK/right" REF="$WORK/reference"
mkdir -p "$L/sub" "$R"
printf 'alpha\n' >"$L/a.txt"
printf 'beta\n' >"$L/b.txt"
printf 'gamma\n' >"$L/sub/c.txt"
start_two_pane_window "$BIN" "$L" "$R"

empty() { [ -z "$(ls -A "$1")" ]; }

# F7 and Enter make "New folder".
keys F7
keys Return
until_true test -d "$L/New folder" || fail "F7 made no folder"
# Every later F7 takes what is typed into it as well.
for name in one two three; do
    keys F7
    xdotool type --delay 40 "$name"
    keys Return
done
for name in one two three; do
    until_true test -d "$L/$name" || fail "F7 did not make \"$name\": $(ls -A "$L" | tr '\n' ' ')"
done
cp -a "$L" "$REF"

# Everything marked, F5 and Enter: a copy in the other pane.
keys ctrl+a F5
keys Return
until_true diff -r "$REF" "$R" || fail "F5 did not copy: $(diff -r "$REF" "$R" 2>&1 | head -3)"

# Shift+Del asks; Enter deletes permanently.
keys ctrl+a shift+Delete
[ -f "$L/a.txt" ] || fail "deleted before the confirmation"
keys Return
until_true empty "$L" || fail "Shift+Del left $(ls -A "$L")"

# In the other pane, F6 moves everything back.
keys Tab ctrl+a F6
keys Return
until_true empty "$R" || fail "F6 left $(ls -A "$R")"
until_true diff -r "$REF" "$L" || fail "F6 did not move back"

# Ctrl+Z takes the move back.
keys ctrl+z
until_true empty "$L" || fail "undo of the move left $(ls -A "$L")"
until_true diff -r "$REF" "$R" || fail "undo of the move did not restore"

# F8 (Enter) to the Trash, Ctrl+Z restores.
keys ctrl+a F8
keys Return
until_true empty "$R" || fail "F8 left $(ls -A "$R")"
[ -e "$WORK/data/Trash/files/a.txt" ] || fail "a.txt not in the Trash"
if command -v trash-list >/dev/null; then
    trash-list 2>/dev/null | grep -q " $R/a.txt\$" || fail "trash-list does not show a.txt: $(trash-list 2>&1 | head -3)"
fi
# The job ends (and can be undone) once the window has shown its end.
window_quiet
keys ctrl+z
until_true diff -r "$REF" "$R" || fail "undo of the Trash did not restore: $(ls -A "$R")"

# Ctrl+C offers the marked files to other programs.
keys ctrl+a ctrl+c
LIST=$(xclip -o -selection clipboard -t text/uri-list 2>/dev/null | tr -d '\r')
grep -qx "file://$R/a.txt" <<<"$LIST" || fail "Ctrl+C offers: $LIST"
grep -qx "file://$R/sub" <<<"$LIST" || fail "Ctrl+C offers no folder: $LIST"

# Ctrl+V in the other pane pastes them there as a copy.
keys Tab ctrl+v
until_true diff -r "$REF" "$L" || fail "Ctrl+V of our own files did not copy: $(ls -A "$L")"

# Files another file manager copied paste here as a copy.
mkdir -p "$WORK/elsewhere"
printf 'zeta\n' >"$WORK/elsewhere/z.txt"
printf 'copy\nfile://%s/elsewhere/z.txt' "$WORK" |
    xclip -quiet -selection clipboard -t x-special/gnome-copied-files -i >/dev/null 2>&1 &
PIDS+=($!)
until_eval 'xclip -o -selection clipboard -t x-special/gnome-copied-files | grep -q z.txt' ||
    fail "xclip did not take the clipboard"
keys ctrl+v
until_true cmp "$WORK/elsewhere/z.txt" "$L/z.txt" || fail "Ctrl+V did not copy z.txt"
[ -f "$WORK/elsewhere/z.txt" ] || fail "the copied file left its folder"

echo "file commands e2e: ok"
