#!/usr/bin/env bash
# Usage: names_window.sh <varnwick binary> [screenshot.png]
# Names in every script in the real window on a private X server: emoji,
# Cyrillic, CJK, Greek, Hebrew, Arabic, a newline and stray bytes.
# - F2, End, "X", Enter gives exactly the old bytes plus "X" (od -c);
# - F5 and F6 into the emoji folder put the file inside it (sha256sum);
# - Ctrl+L and Enter on the emoji folder stays there;
# - the saved session holds the emoji folder exactly and no NUL byte.
# With a second argument the window is saved there, for a look by eye.
set -u
BIN="$1"
SHOT="${2:-}"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace names

N="$WORK/names"
E="$N/🎵 Плейлисты 🎶"
STRAY=$(printf '\377\376')
mkdir -p "$E"
mkdir "$N/Ελληνικά" "$N/עברית" "$N/العربية"
printf 'smile\n' >"$N/😀 smile.png"
head -c 300000 /dev/urandom >"$N/日本語.txt"
printf 'two lines\n' >"$N/a
b"
printf 'stray\n' >"$N/$STRAY"
SETTINGS="$WORK/config/Varnwick/settings.txt"
# Left: all the names; right: the emoji folder (empty).
start_two_pane_window "$BIN" "$N" "$E"
APP=${PIDS[-1]}
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
title_is "$N" || fail "the session did not open $N"
listing() { ls -A "$N" | od -An -c | tr -s ' '; }
# Whether `ls` lists exactly these bytes as one name (compared as od's hex).
listed() {
    local all one
    all=$(ls -A "$N" | od -An -tx1 | tr -d ' \n')
    one=$(printf '%s\n' "$1" | od -An -tx1 | tr -d ' \n')
    [[ "0a$all" == *"0a$one"* ]]
}
sum_of() { sha256sum <"$1" | cut -d' ' -f1; }

# Rows of the left pane: "..", the folders Ελληνικά, עברית, العربية and the
# emoji folder, then a↵b, 日本語.txt, the stray bytes and 😀 smile.png.
if [ -n "$SHOT" ]; then
    window_quiet
    import -window root "$SHOT" || fail "no screenshot"
fi

# F2 (the name field takes the keys), End, "X", Enter.
append_x() {
    keys F2
    keys End
    xdotool type --delay 80 X
    keys Return
}
# On the last row (😀 smile.png), then on the one above (the stray bytes).
keys End
append_x
until_true test -e "$N/😀 smile.pngX" || fail "F2 on the emoji name: $(listing)"
[ -e "$N/😀 smile.png" ] && fail "the emoji name is still there"
keys End Up
append_x
until_true test -e "$N/${STRAY}X" || fail "F2 on the stray bytes: $(listing)"
listed "${STRAY}X" || fail "not the old bytes plus X: $(listing)"
listed "😀 smile.pngX" || fail "not the old bytes plus X: $(listing)"

# F5 of 日本語.txt and F6 of a↵b into the emoji folder of the other pane.
KANJI=$(sum_of "$N/日本語.txt")
keys Home Down Down Down Down Down Down F5 Return
until_true test -f "$E/日本語.txt" || fail "F5 put nothing into the emoji folder: $(ls -A "$N" "$E")"
until_eval '[ "$(sum_of "$E/日本語.txt")" = "$KANJI" ]' || fail "F5 copied other bytes"
LINES=$(sum_of "$N/a
b")
keys Home Down Down Down Down Down F6 Return
until_true test -f "$E/a
b" || fail "F6 put nothing into the emoji folder: $(ls -A "$N" "$E")"
[ "$(sum_of "$E/a
b")" = "$LINES" ] || fail "F6 moved other bytes"
[ -e "$N/a
b" ] && fail "F6 left the source"
[ "$(ls -A "$N" | grep -c 'Плейлисты')" = 1 ] || fail "a second, garbled emoji folder: $(listing)"

# Ctrl+L and Enter in the pane of the emoji folder keep it.
keys Tab
until_true title_is "$E" || fail "the right pane is not the emoji folder"
keys ctrl+l
keys Return
window_quiet
title_is "$E" || fail "Ctrl+L, Enter left the emoji folder: $(window_name "$WID")"

# F10 saves the session: the emoji folder exactly, and no NUL.
keys F10
until_true bash -c "! kill -0 $APP" || fail "F10 did not close the window"
tr -d '\000' <"$SETTINGS" | cmp -s - "$SETTINGS" || fail "the saved settings hold a NUL byte"
grep -qxF "$(printf 'session_tab_right\t%s' "$E")" "$SETTINGS" || fail "the session lost the emoji folder: $(grep session_tab "$SETTINGS")"
echo "names_window: ok"
