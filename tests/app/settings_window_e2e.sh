#!/usr/bin/env bash
# Usage: [THEME=dark] settings_window_e2e.sh <varnwick binary> [screenshot folder]
# The settings window in the real window on a private X server, in the light
# theme or (THEME=dark) the dark one:
# - opened from Tools → Settings… with the keyboard, and with a shortcut the
#   user gave it in the settings file;
# - the language switched to Russian in the window: the file says so at once
#   and the window's texts change;
# - a new chord recorded for Copy (Ctrl+B) copies a file at once, F1 shows
#   the help window, and after a restart Ctrl+B still copies.
set -u
BIN="$1"
SHOTS="${2:-}"
THEME="${THEME:-light}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace "settings-window-$THEME"
command -v import >/dev/null || { echo "ImageMagick is installed by scripts/setup.sh"; exit 77; }

L="$WORK/left" R="$WORK/right"
mkdir -p "$L" "$R"
printf 'один' >"$L/один.txt"
printf 'two' >"$L/two.txt"
SETTINGS="$WORK/config/Varnwick/settings.txt"

SHOT_PREFIX="$THEME-"
# The middle of the window, where the settings window opens.
CENTRE=600x400+200+150
window_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$WID")"
}
# The settings window is centred: its left and top edges, from its size
# (at most 920 × 600 plus the 62-point footer).
settings_origin() {
    window_geometry
    SW=$((WIDTH - 60)); [ $SW -gt 920 ] && SW=920
    SH=$((HEIGHT - 160)); [ $SH -gt 600 ] && SH=600; [ $SH -lt 340 ] && SH=340
    SX=$(((WIDTH - SW) / 2))
    SY=$(((HEIGHT - SH - 62 - 1) / 2))
}

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
start_two_pane_window "$BIN" "$L" "$R" "hotkey\tsettings\tCtrl+Shift+O\ntheme\t$THEME\n"
shot closed

# Tools → Settings… with the keyboard: Alt opens File, Right four times
# reaches Tools, Up wraps to its last row.
alt_opens_menu file-menu
keys Right Right Right Right
keys Up
press Return
changed closed opened-by-menu $CENTRE 5000 || fail "the menu did not open the settings"
press Escape
settled closed closed-again $CENTRE 2000 || fail "Escape did not close the settings"
[ -e "$SETTINGS.bak" ] && fail "opening and closing the window wrote the settings"

press ctrl+shift+o
changed closed opened-by-shortcut $CENTRE 5000 || fail "Ctrl+Shift+O did not open the settings"
# The whole window drawn: the picture the Russian titles are compared with.
shot opened-by-shortcut
settings_origin
# The language list of View and files, then its second row.
click_at $((SX + 385)) $((SY + 107))
shot language-list
click_at $((SX + 385)) $((SY + 147))
shot russian
until_true grep -q "^language	ru" "$SETTINGS" || fail "the language was not saved: $(grep language "$SETTINGS")"
[ "$(differ "$WORK/opened-by-shortcut.png" "$WORK/russian.png" 200x300+${SX}+${SY})" -gt 2000 ] || fail "the section titles stayed English"
# Keyboard shortcuts, the last section.
click_at $((SX + 100)) $((SY + 233))
shot shortcuts
# "+" of Copy to other pane (the sixth row), then Ctrl+B; Escape then closes.
click_at $((SX + 829)) $((SY + 363))
shot recording
keys ctrl+b
shot recorded
until_true grep -q "^hotkey	copy	F5, Ctrl+B" "$SETTINGS" || fail "the chord was not saved: $(grep hotkey "$SETTINGS")"
keys Escape

# Ctrl+B copies the file under the cursor at once (Enter confirms).
copy_with_ctrl_b() {
    local name=$1
    keys Home
    [ "$name" = two.txt ] && keys Down || keys Down Down
    keys ctrl+b
    shot "copy-$name"
    keys Return
    until_true cmp "$L/$name" "$R/$name" || fail "Ctrl+B did not copy $name: $(ls "$R")"
}
copy_with_ctrl_b two.txt

# F1 lists the keys; it closes with F1 again.
shot before-help
press F1
changed before-help help $CENTRE 5000 || fail "F1 did not open the help window"
press F1
settled before-help after-help $CENTRE 2000 || fail "F1 did not close the help window"

# A new start keeps the chord (and the language).
kill "$APP"
wait "$APP" 2>/dev/null
"$BIN" >"$WORK/app2.log" 2>&1 &
APP=$!
PIDS+=($APP)
window_after_restart "$WORK/app2.log"
shows_a_pane() { local t; t=$(window_name "$WID"); [ "$t" = "Varnwick — $L" ] || [ "$t" = "Varnwick — $R" ]; }
until_true shows_a_pane ||
    fail "the restart did not show the folders: '$(window_name "$WID")'"
since=$(now_us)
xdotool windowfocus --sync "$WID"
drawn_since "$since" 0
# The copy left the right pane active: Tab goes back to the left one.
[ "$(window_name "$WID")" = "Varnwick — $R" ] && keys Tab
grep -q "^language	ru" "$SETTINGS" || fail "the language was lost"
grep -q "^theme	$THEME" "$SETTINGS" || fail "the theme was lost: $(grep theme "$SETTINGS")"
copy_with_ctrl_b один.txt
echo "settings window test passed"
