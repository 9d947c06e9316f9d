#!/usr/bin/env bash
# Usage: archive_pack_save_e2e.sh <varnwick binary> [screenshot folder]
# Writing archives in the real window on a private X server.
# - Alt+F5 on a folder opens the pack dialog with the base name selected; a
#   name pasted there and Escape write nothing; opened again, a name with
#   Cyrillic and an emoji and Enter make the ZIP in the other pane, which
#   `7z t` passes and `7z x` + `diff -r` match with the folder.
# - Shift+F4 on a member inside a ZIP made by zip, typing and Ctrl+S save the
#   text into the archive ("Saving to archive…" while it runs): `unzip -p`
#   shows the new text, the other members are byte-identical (extracted bytes
#   and CRCs), `unzip -t` passes and the archive keeps its mode.
# - F7 there (a queued edit) adds a folder with an emoji in its name.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace archive-write
for tool in xclip 7z zip unzip; do
    command -v $tool >/dev/null || { echo "$tool is installed by scripts/setup.sh"; exit 77; }
done

L="$WORK/left" R="$WORK/right" SRC="$WORK/left/src" ORIG="$WORK/original"
mkdir -p "$SRC/Папка 🎶/пустая" "$R" "$ORIG/sub"
printf 'alpha\n' >"$SRC/a.txt"
: >"$SRC/empty.txt"
printf 'привет 🌍\n' >"$SRC/Папка 🎶/Привет.txt"
head -c 200000 /dev/urandom >"$SRC/Папка 🎶/random.bin"
printf 'first line\n' >"$ORIG/note.txt"
head -c 300000 /dev/urandom >"$ORIG/other.bin"
printf 'не трогать\n' >"$ORIG/sub/Привет.txt"
(cd "$ORIG" && zip -q -r "$L/data.zip" note.txt other.bin sub) || fail "cannot make the ZIP"
chmod 0640 "$L/data.zip"
CRCS_BEFORE=$(unzip -v "$L/data.zip" | grep -v note.txt | awk 'NF==8 {print $7, $8}')

start_two_pane_window "$BIN" "$L" "$R"
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
shot() { [ -n "$SHOTS" ] && import -window root "$SHOTS/$1.png"; true; }
# Text outside the keymap goes in through the clipboard (Ctrl+V), as in the
# other window tests; here it replaces the dialog's selected base name.
paste_text() {
    offer_text "$1"
    keys ctrl+v
}

# Rows: "..", src, data.zip. The first opening is cancelled.
keys Home Down
keys alt+F5
paste_text "Черновик 😀"
shot pack-first
keys Escape
[ -z "$(ls -A "$R")" ] || fail "a cancelled pack dialog wrote: $(ls -A "$R")"

ARCHIVE="$R/Архив 🎵.zip"
keys alt+F5
paste_text "Архив 🎵"
shot pack-second
keys Return
until_true test -f "$ARCHIVE" || fail "no archive: $(ls -A "$R" "$L")"
until_true 7z t "$ARCHIVE" || fail "7z t: $(7z t "$ARCHIVE" 2>&1 | tail -3)"
mkdir "$WORK/x"
7z x -o"$WORK/x" "$ARCHIVE" >/dev/null || fail "7z x failed"
diff -r "$SRC" "$WORK/x/src" || fail "the packed tree differs"

# Enter browses into data.zip; rows: "..", sub, note.txt, other.bin.
keys End
keys Return
until_true title_is "$L/data.zip" || fail "Enter did not open the ZIP: $(window_name "$WID")"
# The listing of the archive arrives after the title.
window_quiet
keys Home Down Down
keys shift+F4
# The editor reads the member in the background.
window_quiet
shot editor-open
# A click into the text gives it the keyboard; Ctrl+Home goes to its start.
click_at 700 390
keys ctrl+Home
typed --delay 60 "new "
shot typed
xdotool key ctrl+s
shot saving
member_is() { [ "$(unzip -p "$L/data.zip" "$1")" = "$2" ]; }
until_true member_is note.txt "new first line" ||
    fail "the member holds: $(unzip -p "$L/data.zip" note.txt | head -c 200)"
window_quiet
shot saved
unzip -tq "$L/data.zip" >/dev/null || fail "unzip -t after the save: $(unzip -t "$L/data.zip" | tail -3)"
for member in other.bin sub/Привет.txt; do
    unzip -p "$L/data.zip" "$member" | cmp - "$ORIG/$member" || fail "$member changed"
done
CRCS_AFTER=$(unzip -v "$L/data.zip" | grep -v note.txt | awk 'NF==8 {print $7, $8}')
[ "$CRCS_BEFORE" = "$CRCS_AFTER" ] || fail "other members' CRCs: $CRCS_BEFORE / $CRCS_AFTER"
[ "$(stat -c %a "$L/data.zip")" = 640 ] || fail "the archive's mode is now $(stat -c %a "$L/data.zip")"

# Queued edits run too: Esc leaves the editor, F7 makes a folder in the ZIP.
keys Escape
keys F7
keys ctrl+a
paste_text "Новая 📁"
keys Return
until_true unzip -Z1 "$L/data.zip" "Новая 📁/" || fail "F7 in the ZIP: $(unzip -Z1 "$L/data.zip" | tr '\n' ' ')"
unzip -tq "$L/data.zip" >/dev/null || fail "unzip -t after F7"
[ -z "$(find "$WORK" \( -name '.tmp*' -o -name '.*.varnwick-*.tmp' \))" ] || fail "temporary files left: $(find "$WORK" \( -name '.tmp*' -o -name '.*.varnwick-*.tmp' \))"
echo "archive pack and save e2e: ok"
