#!/usr/bin/env bash
# Usage: find_e2e.sh <varnwick binary>
# Find files in the real window on a private X server: Alt+F7 opens the
# dialog, a mask that finds nothing says so and Esc closes it; opened a second
# time it takes a typed (pasted Cyrillic) mask again, Enter searches, Enter on
# the first result goes to the file, and F5 copies it to the other pane.
# Before that, Ctrl+F narrows the pane: only what the filter shows is copied.
set -u
BIN="$1"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace find
command -v xclip >/dev/null || { echo "xclip is installed by scripts/setup.sh"; exit 77; }

L="$WORK/left" R="$WORK/right"
mkdir -p "$L/sub/deeper" "$R"
printf 'alpha\n' >"$L/a.txt"
printf 'кот\n' >"$L/sub/deeper/Отчёт 2024.txt"
printf 'beta\n' >"$L/sub/notes.log"
start_two_pane_window "$BIN" "$L" "$R"
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }

paste_text() {
    offer_text "$1"
    keys ctrl+a
    keys ctrl+v
}

keys ctrl+f
xdotool type --delay 60 "a.t"
keys Return
keys ctrl+a F5
keys Return
until_true test -f "$R/a.txt" || fail "the filtered pane did not copy a.txt: $(ls -A "$R")"
[ ! -e "$R/sub" ] || fail "the filter did not hide sub"
keys Escape
rm -f "$R/a.txt"

keys alt+F7
xdotool type --delay 60 "zzz-nothing"
keys Return
# The search ends (its spinner stops) before Esc.
window_quiet
keys Escape

# The second opening: the empty search is dropped and the mask field has the
# keyboard again.
keys alt+F7
paste_text "отчёт*"
keys Return
window_quiet
# Enter on the first result goes to its folder with the cursor on it.
keys Return
until_true title_is "$L/sub/deeper" || fail "Enter on the result did not go to its folder: $(window_name "$WID")"
keys F5
keys Return
until_true test -f "$R/Отчёт 2024.txt" || fail "the found file was not the cursor entry: $(ls -A "$R")"
cmp "$L/sub/deeper/Отчёт 2024.txt" "$R/Отчёт 2024.txt" || fail "the copy differs"
echo "find e2e: ok"
