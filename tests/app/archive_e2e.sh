#!/usr/bin/env bash
# Usage: archive_e2e.sh <varnwick binary>
# Archives in the real window on a private X server: Enter browses a ZIP as
# a folder, F5 copies its members out, Backspace leaves it, and Alt+F6
# extracts a tar.gz into a folder of its own in the other pane. `diff -r`
# against the packed tree checks every step.
set -u
BIN="$1"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace archives

L="$WORK/left" R="$WORK/right" SRC="$WORK/src"
mkdir -p "$L" "$R" "$SRC/docs/2024"
printf 'alpha\n' >"$SRC/a.txt"
printf 'report\n' >"$SRC/docs/2024/report.txt"
printf 'привет\n' >"$SRC/docs/Привет 🌍.txt"
head -c 300000 /dev/urandom >"$SRC/docs/random.bin"
(cd "$SRC" && zip -q -r "$L/pack.zip" . && bsdtar -czf "$L/pack.tar.gz" .) || fail "cannot make the archives"
# The program must list non-ASCII names whatever locale it is given.
APP_ENV=(LANG=C LC_ALL=C)
start_two_pane_window "$BIN" "$L" "$R"
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
until_true title_is "$L" || fail "the session did not open $L"

# The rows: "..", pack.tar.gz, pack.zip. Enter on the ZIP browses into it.
keys Home Down Down Return
until_true title_is "$L/pack.zip" || fail "Enter did not open the ZIP: $(window_name "$WID")"
window_quiet  # the listing of the archive arrives after the title

# Everything marked, F5 and Enter: the members land in the other pane.
keys ctrl+a F5 Return
until_true diff -r "$SRC" "$R" || fail "F5 out of the ZIP: $(diff -r "$SRC" "$R" 2>&1 | head -3)"

# Backspace leaves the archive; Alt+F6 on the tar.gz extracts it into R/pack.
keys BackSpace
until_true title_is "$L" || fail "Backspace did not leave the ZIP"
window_quiet
keys Home Down alt+F6 Return
until_true diff -r "$SRC" "$R/pack" || fail "Alt+F6 did not extract: $(ls -A "$R" 2>&1)"
[ -z "$(find "$WORK" \( -name '.tmp*' -o -name '.*.varnwick-*.tmp' \))" ] || fail "temporary files left: $(find "$WORK" \( -name '.tmp*' -o -name '.*.varnwick-*.tmp' \))"

echo "archive e2e: ok"
